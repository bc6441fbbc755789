// The session's own rules: what a lock command changes, and what a new idea leaves behind.

#include "plugin/JobSession.hpp"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// The ids run from 0 to count - 1 and equal the places, so a phrase of 4 has no note with id 4.
Phrase notesWithIds(uint32_t count)
{
    Phrase phrase;
    for (uint32_t i = 0; i < count; ++i)
        phrase.notes.push_back({i * 1.0, 1.0, 60, 90, 0, i, 0});
    return phrase;
}

} // namespace

TEST(JobSession, LockCommandsMarkTheProposalsPendingOnlyWhenSomethingChanged)
{
    JobSession session;
    session.phrase = notesWithIds(4);
    // Cleared first, so that the 1 expected below can only come from a toggle.
    session.settingsDirty.store(0);
    const uint32_t revision = session.settingsRevision.load();

    EXPECT_FALSE(session.toggleLock(4));
    EXPECT_TRUE(session.lockedIds.empty());
    EXPECT_EQ(session.settingsDirty.load(), 0);
    EXPECT_EQ(session.settingsRevision.load(), revision);

    EXPECT_TRUE(session.toggleLock(2));
    EXPECT_EQ(session.lockedIds, (std::set<uint32_t>{2}));
    EXPECT_EQ(session.settingsDirty.load(), 1);
    EXPECT_TRUE(session.toggleLock(2));
    EXPECT_TRUE(session.lockedIds.empty());
    // Unlocking counts as a change too: two accepted toggles raise the revision by 2 although the
    // set is empty again.
    EXPECT_EQ(session.settingsRevision.load(), revision + 2);

    session.lockAll();
    EXPECT_EQ(session.lockedIds, (std::set<uint32_t>{0, 1, 2, 3}));
}

TEST(JobSession, NewIdeaDropsTheLocksAndMakesRunningJobsStale)
{
    JobSession session;
    session.phrase = notesWithIds(3);
    // The new idea also has ids 0 to 2, so locks left from the old one would land on its notes.
    session.lockAll();
    const uint32_t phraseRevision = session.phraseRevision;
    session.replaceIdea(notesWithIds(5));
    EXPECT_EQ(session.phrase.notes.size(), 5u);
    EXPECT_TRUE(session.lockedIds.empty());
    // A different revision is enough to tell the old idea from the new; the size of the step is
    // left open.
    EXPECT_NE(session.phraseRevision, phraseRevision);

    session.report(kStatusFailed, "MIDI incompleto o mal formado.");
    EXPECT_EQ(session.statusCode.load(), kStatusFailed);
    EXPECT_EQ(session.statusMessage, "MIDI incompleto o mal formado.");
}

// A restored idea keeps the ids it was saved with: a lock names a note by its id, not by its place.
TEST(JobSession, LockCommandsNameNotesByTheirIds)
{
    JobSession session;
    session.phrase.notes.push_back({0.0, 1.0, 60, 90, 0, 100, 0});
    session.phrase.notes.push_back({1.0, 1.0, 62, 90, 0, 7, 0});

    EXPECT_FALSE(session.toggleLock(1)) << "below the note count, but no note has it";
    EXPECT_TRUE(session.lockedIds.empty());
    EXPECT_TRUE(session.toggleLock(100));
    EXPECT_TRUE(session.toggleLock(7));
    // The set sorts its ids, so 7 stands before 100 although 100 was locked first.
    EXPECT_EQ(session.lockedIds, (std::set<uint32_t>{7, 100}));
}
