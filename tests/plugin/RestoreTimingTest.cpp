// The restore rules on a clock the test sets: which restored "source" is read and when, and how long the
// proposals follow the parameters a host restores after the notes.

#include "plugin/RestoreTiming.hpp"

#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const RestoreTiming::TimePoint t0 = RestoreTiming::TimePoint{} + 1000s;

} // namespace

TEST(RestoreTiming, RestoredImportWaitsUntilStatesStopArriving)
{
    RestoreTiming rules;
    rules.stateArrived(StateOrigin::hostRestore, t0);
    ASSERT_TRUE(rules.sourceImports(StateOrigin::hostRestore));
    rules.importRaised(StateOrigin::hostRestore);
    rules.stateDone(false);
    EXPECT_TRUE(rules.importIsRestore());
    EXPECT_FALSE(rules.importReady(t0));
    EXPECT_FALSE(rules.importReady(t0 + kRestoreQuiet - 1ms));
    EXPECT_TRUE(rules.importReady(t0 + kRestoreQuiet));

    // Each further restored state starts the quiet time again; an editor's does not.
    rules.stateArrived(StateOrigin::hostRestore, t0 + 60ms);
    EXPECT_FALSE(rules.importReady(t0 + kRestoreQuiet));
    rules.stateArrived(StateOrigin::editor, t0 + 150ms);
    EXPECT_TRUE(rules.importReady(t0 + 60ms + kRestoreQuiet));

    // The editor's import is read at once.
    rules.importRaised(StateOrigin::editor);
    EXPECT_FALSE(rules.importIsRestore());
    EXPECT_TRUE(rules.importReady(t0 + 60ms));
}

TEST(RestoreTiming, RestoredNotesKeepTheSourceThatFollowsThemFromImporting)
{
    struct Case {
        const char* what;
        bool stateBetween; // a state other than "notes", "info" or "view" between the notes and the source
        StateOrigin sourceOrigin;
        bool imports;
    } cases[] = {
        {"source right after the notes", false, StateOrigin::hostRestore, false},
        {"another state between", true, StateOrigin::hostRestore, true},
        {"the editor's source", false, StateOrigin::editor, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreTiming rules;
        rules.stateArrived(StateOrigin::hostRestore, t0);
        rules.notesRestoredAt(t0);
        rules.stateDone(true);
        if (c.stateBetween) {
            rules.stateArrived(StateOrigin::hostRestore, t0 + 1ms);
            rules.stateDone(false);
        }
        EXPECT_EQ(rules.sourceImports(c.sourceOrigin), c.imports);
    }
}

TEST(RestoreTiming, ProposalsFollowRestoredParametersInsideTheWindow)
{
    RestoreTiming rules;
    rules.notesRestoredAt(t0);
    // The recover build published from revision 5, one second after the notes.
    rules.published(5, true, t0 + 1s);
    EXPECT_FALSE(rules.followRestoredParameters(5, t0 + 2s));
    EXPECT_TRUE(rules.followRestoredParameters(6, t0 + 2s));
    EXPECT_TRUE(rules.followRestoredParameters(6, t0 + kRestoreWindow));
    EXPECT_TRUE(rules.windowOpen(t0 + kRestoreWindow));
    // Past the window a parameter leaves the proposals pending, and following has ended for good.
    EXPECT_FALSE(rules.followRestoredParameters(6, t0 + kRestoreWindow + 1ms));
    EXPECT_FALSE(rules.windowOpen(t0 + kRestoreWindow + 1ms));
    EXPECT_FALSE(rules.followRestoredParameters(7, t0 + 1s));
}

TEST(RestoreTiming, WhatEndsFollowing)
{
    struct Case {
        const char* what;
        void (*after)(RestoreTiming&);
        bool follows;
        bool windowOpen;
    } cases[] = {
        {"nothing", [](RestoreTiming&) {}, true, true},
        {"a restored state", [](RestoreTiming& r) { r.stateArrived(StateOrigin::hostRestore, t0 + 2s); }, true, true},
        {"an editor's state", [](RestoreTiming& r) { r.stateArrived(StateOrigin::editor, t0 + 2s); }, false, false},
        {"a new idea", [](RestoreTiming& r) { r.ideaReplaced(); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreTiming rules;
        rules.notesRestoredAt(t0);
        rules.published(5, true, t0 + 1s);
        c.after(rules);
        EXPECT_EQ(rules.followRestoredParameters(10, t0 + 3s), c.follows);
        EXPECT_EQ(rules.windowOpen(t0 + 3s), c.windowOpen);
    }

    // A recover build that publishes after the window does not start following.
    RestoreTiming late;
    late.notesRestoredAt(t0);
    late.published(5, true, t0 + kRestoreWindow + 1s);
    EXPECT_FALSE(late.followRestoredParameters(6, t0 + kRestoreWindow + 1s));
}
