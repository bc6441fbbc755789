/*
 * Drives a plugin through PluginHost, by restored states and by editor commands, and checks what
 * its jobs then report: locks, idea, status, message and revision. Most expectations compare two
 * routes to the same data, such as the text of a state against the formatter run on a snapshot. A
 * restored phrase or a generate request is worked on in the background, so the tests call settle()
 * or waitFor() before they read a published result or take a baseline. Probe plants internal
 * values where a test needs a known start.
 */
#include "PluginHost.hpp"
#include "TempDir.hpp"

#include "midi/MidiWriter.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

// Notes start 0.5 apart and rise a semitone each from pitch 60, while ids come from the caller:
// {7, 9} gives pitches 60 and 61 with ids 7 and 9. That lets a test tell a note's id from its
// index.
Phrase phraseWithIds(std::vector<uint32_t> ids)
{
    Phrase phrase;
    for (size_t i = 0; i < ids.size(); ++i)
        phrase.notes.push_back({i * 0.5, 0.5, 60 + static_cast<int32_t>(i), 90, 0, ids[i], 0});
    return phrase;
}

} // namespace

// One command or restored state on a plugin holding a five-note phrase (ids 0..4) with id 1 locked.
TEST(PluginStates, Commands)
{
    using Apply = std::function<void(PluginHost&)>;
    // The pointers are captured, not the text, so the arguments must outlive the call, as string
    // literals do. Keeping them as const char* also lets the "null value" case hand a real null to
    // setState.
    const auto restore = [](const char* key, const char* value) -> Apply {
        return [key, value](PluginHost& host) { host.setState(key, value); };
    };
    struct Case {
        const char* what;
        Apply apply;
        // The whole set expected afterwards, not a difference: a command that does nothing must
        // still show {1}.
        std::set<uint32_t> locks;
        bool dirtied;        // settingsDirty set and revision bumped
        const char* failure; // status 6 with this message, phrase and locks untouched
        bool stopsPlayback;
    } cases[] = {
        {"lock a note", [](PluginHost& h) { h.editor().toggleLock(4); }, {1, 4}, true, nullptr, true},
        {"unlock a note", [](PluginHost& h) { h.editor().toggleLock(1); }, {}, true, nullptr, true},
        {"past the last note", [](PluginHost& h) { h.editor().toggleLock(5); }, {1}, false, nullptr, false},
        {"unlock all", [](PluginHost& h) { h.editor().unlockAll(); }, {}, true, nullptr, true},
        {"lock all", [](PluginHost& h) { h.editor().lockAll(); }, {0, 1, 2, 3, 4}, true, nullptr, true},
        {"locks",
         [](PluginHost& h) {
             // The set is replaced, so id 1 is gone. Id 5 belongs to none of the five notes and is
             // kept all the same, whereas toggleLock(5) changes nothing.
             h.editor().setLocks({3, 5});
         },
         {3, 5},
         true,
         nullptr,
         false},
        {"locks empty", [](PluginHost& h) { h.editor().setLocks({}); }, {}, true, nullptr, false},
        {"lock id too large",
         [](PluginHost& h) { h.editor().setLocks({8192}); },
         {1},
         false,
         "Bloqueos no validos.",
         false},
        {"tempo too slow", restore("notes", "29.9 4 4 0\n"), {1}, false, "Estado MIDI no valido.", false},
        {"tempo too fast", restore("notes", "240.5 4 4 0\n"), {1}, false, "Estado MIDI no valido.", false},
        {"numerator 0", restore("notes", "100 0 4 0\n"), {1}, false, "Estado MIDI no valido.", false},
        {"numerator 33", restore("notes", "100 33 4 0\n"), {1}, false, "Estado MIDI no valido.", false},
        {"denominator 3", restore("notes", "100 4 3 0\n"), {1}, false, "Estado MIDI no valido.", false},
        {"too many notes", restore("notes", "100 4 4 8193\n"), {1}, false, "Estado MIDI no valido.", false},
        {"missing note",
         restore("notes", "100 4 4 2\n0 1 60 90 0 0 0\n"),
         {1},
         false,
         "Nota de estado no valida.",
         false},
        {"fractional pitch",
         restore("notes", "100 4 4 1\n0 1 60.5 90 0 0 0\n"),
         {1},
         false,
         "Nota de estado no valida.",
         false},
        {"null value", restore("locks", nullptr), {1}, false, nullptr, false},
        {"info is not written", restore("info", "6 0 0 0 0 0 0 0 0 hola"), {1}, false, nullptr, false},
        {"unknown key", restore("colour", "blue"), {1}, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so that no lock, status or message carries over from the case
        // before.
        PluginHost host;
        DISTRHO::KorvanePlugin& plugin = host.instance();
        host.setState("notes", formatPhraseText(phraseWithIds({0, 1, 2, 3, 4})).c_str());
        host.editor().toggleLock(1);
        // Restoring the notes starts work that ends with its own status and message. Without this
        // wait they could change between the baseline below and the checks.
        ASSERT_TRUE(host.settle());
        // Play is set after the setup's toggleLock, because a toggle stops playback.
        host.setParameter(kParamPlay, 1.0f);
        // The setup's toggle also left the settings dirty. Clearing the flag means that pending()
        // below can be true through the case alone.
        Probe::setSettingsDirty(plugin, 0);
        const uint32_t revision = plugin.jobs().revision();
        const int32_t status = plugin.jobs().status();
        const std::string message = plugin.jobs().message();

        // The checks follow without a wait: locks, refusals and the revision must be in place when
        // the call returns.
        c.apply(host);

        EXPECT_EQ(plugin.jobs().locks(), c.locks);
        // Refused notes must not replace the phrase, not even when the header was good and a later
        // note was not.
        EXPECT_EQ(plugin.jobs().idea().notes.size(), 5u);
        if (c.failure) {
            EXPECT_EQ(plugin.jobs().status(), korvane::kStatusFailed);
            EXPECT_EQ(plugin.jobs().message(), c.failure);
        } else {
            // A lock change that dirties the settings still leaves the status and its message as
            // they were.
            EXPECT_EQ(plugin.jobs().status(), status);
            EXPECT_EQ(plugin.jobs().message(), message);
        }
        // One command moves the revision by exactly one, however many locks it changes: "lock all"
        // adds four and still counts once.
        EXPECT_EQ(plugin.jobs().revision(), revision + (c.dirtied ? 1u : 0u));
        EXPECT_EQ(plugin.jobs().pending(), c.dirtied);
        // Lock changes stop playback; failures and no-ops leave it alone.
        EXPECT_EQ(host.parameter(kParamPlay), c.stopsPlayback ? 0.0f : 1.0f);
    }
}

TEST(PluginStates, LockAllTakesTheRestoredIds)
{
    PluginHost host;
    host.setState("notes", formatPhraseText(phraseWithIds({7, 9})).c_str());
    // The ids must come from the notes themselves. Counting up to the number of notes would give
    // {0, 1} here.
    host.editor().lockAll();
    EXPECT_EQ(host.instance().jobs().locks(), (std::set<uint32_t>{7, 9}));
    // Toggling a lock names a note by its id, as the editor's click does: 1 is below the note count but no
    // note's id, 7 is the first note's.
    host.editor().toggleLock(1);
    EXPECT_EQ(host.instance().jobs().locks(), (std::set<uint32_t>{7, 9}));
    host.editor().toggleLock(7);
    EXPECT_EQ(host.instance().jobs().locks(), (std::set<uint32_t>{9}));
}

TEST(PluginStates, ExportValues)
{
    TempDir dir;
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    const std::string target = dir.file("y.mid");
    // Without proposals the worker refuses, but the request was taken with its selection.
    host.editor().exportPhrase(kExportMelodyOnly, target);
    // The refusal comes from the worker, so the status is final only after this wait.
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(plugin.jobs().status(), korvane::kStatusFailed);
    EXPECT_EQ(plugin.jobs().message(), "Genera de nuevo antes de exportar la propuesta.");

    // An export without a target asks nothing of the worker.
    Probe::setStatusCode(plugin, korvane::kStatusProposalsReady);
    // The ready status planted above makes a request visible: it must still be there after the
    // call.
    host.editor().exportPhrase(kExportMelodyOnly, "");
    EXPECT_EQ(plugin.jobs().status(), korvane::kStatusProposalsReady);
}

TEST(PluginStates, GetStateAndTheTexts)
{
    TempDir dir;
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    const Phrase phrase = phraseWithIds({0, 1, 2});
    host.setState("notes", formatPhraseText(phrase).c_str());
    // Given out of order and without a trailing space, to show below that the state is written
    // anew from the set ("0 2 ") and not echoed.
    host.setState("locks", "2 0");
    ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusProposalsReady; }));
    EXPECT_EQ(host.state("notes"), formatPhraseText(phrase));
    EXPECT_EQ(host.state("locks"), "0 2 ");
    EXPECT_EQ(host.state("source"), "");
    // Keys that act as commands read back as empty, just like a key that does not exist.
    for (const char* key : {"generate", "export", "action", "nothing"})
        EXPECT_EQ(host.state(key), "") << key;

    EXPECT_EQ(host.state("info"), plugin.infoText());
    InfoTextFields info;
    // Reading the text with the editor's own parser checks that both ends agree on the order of
    // the fields.
    ASSERT_TRUE(readInfoText(host.state("info"), info));
    EXPECT_EQ(info.statusCode, 3);
    EXPECT_EQ(info.noteCount, 3u);
    // The leading space is the separator after the last number, which the parser keeps.
    EXPECT_EQ(info.statusLine, " Proyecto recuperado. Revisa tonalidad y propuesta.");

    // The variation picks which published phrase the view carries as its result: 2 gives
    // phrases[2]. The source part stays the restored phrase.
    host.setParameter(kParamVariation, 2.0f);
    const std::optional<NotesView> view = readNotesView(host.state("view"));
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->source.notes, phrase.notes);
    EXPECT_EQ(view->lockedIds, (std::set<uint32_t>{0, 2}));
    EXPECT_EQ(view->result.notes, plugin.jobs().published()->phrases[2].notes);

    // Before anything is published the view ends at its marker.
    PluginHost fresh;
    // A new plugin has no notes, so its phrase text is just the header: tempo 100, 4/4 and a note
    // count of 0.
    const std::string empty = fresh.state("view");
    EXPECT_EQ(empty, "100 4 4 0\nLOCKS 0 \nVIEW\n");
}

// The editor's page and the "info" and "view" states come from one snapshot; a phrase is copied again only when
// its revision moved.
TEST(PluginStates, SnapshotCopiesPhrasesOnlyWhenTheyChange)
{
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    const Phrase phrase = phraseWithIds({0, 1, 2});
    host.setState("notes", formatPhraseText(phrase).c_str());
    ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusProposalsReady; }));
    // The revisions must be at rest here, or a late publication would make the "same" snapshot
    // below copy a phrase again.
    ASSERT_TRUE(host.settle());
    EditorLink& editor = host.editor();

    // With no known revisions to compare against, both phrases are copied.
    const EditorSnapshot first = editor.snapshot(std::nullopt);
    ASSERT_TRUE(first.idea && first.shown);
    EXPECT_EQ(first.idea->notes, phrase.notes);
    EXPECT_EQ(first.shown->notes, plugin.jobs().published()->phrases[0].notes);
    EXPECT_EQ(first.status.message, "Proyecto recuperado. Revisa tonalidad y propuesta.");
    EXPECT_EQ(first.status.ideaNoteCount, 3u);
    EXPECT_EQ(host.state("info"), formatInfoText(first.status));
    EXPECT_EQ(host.state("view"), formatViewText(first));

    // Handing back the revisions just received means the caller already holds both phrases, so
    // neither is sent. Each later step passes the revisions of an earlier snapshot in the same way
    // and changes one thing.
    const EditorSnapshot same = editor.snapshot(first.revisions);
    EXPECT_EQ(same.revisions, first.revisions);
    EXPECT_FALSE(same.idea || same.shown);

    host.setParameter(kParamVariation, 2.0f);
    // Another variation changes which phrase is shown but not the idea, so one of the two is
    // copied.
    const EditorSnapshot otherTab = editor.snapshot(first.revisions);
    EXPECT_FALSE(otherTab.idea);
    ASSERT_TRUE(otherTab.shown);
    EXPECT_EQ(otherTab.shown->notes, plugin.jobs().published()->phrases[2].notes);

    // Locks travel whole in every snapshot.
    editor.toggleLock(1);
    // The revisions come from otherTab. Those of first would still name variation 0, and the shown
    // phrase would be copied again.
    const EditorSnapshot locked = editor.snapshot(otherTab.revisions);
    EXPECT_FALSE(locked.idea || locked.shown);
    EXPECT_EQ(locked.lockedIds, std::set<uint32_t>{1});

    editor.generate();
    // The status was already ready before generate(), so this wait relies on generate() moving it
    // away before it returns.
    ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusProposalsReady; }));
    const EditorSnapshot regenerated = editor.snapshot(locked.revisions);
    // Generating replaces the proposals and leaves the idea alone, so the shown phrase is sent
    // again although the variation is the same.
    EXPECT_FALSE(regenerated.idea);
    EXPECT_TRUE(regenerated.shown);
    EXPECT_GT(regenerated.revisions.proposals, locked.revisions.proposals);

    host.setState("notes", formatPhraseText(phraseWithIds({0, 1})).c_str());
    // Taken without a wait: the restored idea must be visible as soon as setState returns, before
    // new proposals are built from it.
    const EditorSnapshot restored = editor.snapshot(regenerated.revisions);
    ASSERT_TRUE(restored.idea);
    EXPECT_EQ(restored.idea->notes.size(), 2u);
}

TEST(PluginStates, EmptySourceRaisesNoJobAndLeavesTheStatus)
{
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    // A known status to compare with, since the point is that an empty path leaves it unchanged.
    Probe::setStatusCode(plugin, korvane::kStatusProposalsReady);
    host.setParameter(kParamPlay, 1.0f);
    host.editor().importIdea("");
    EXPECT_EQ(host.state("source"), "");
    // Nothing would ever end a "working" status here.
    EXPECT_EQ(plugin.jobs().status(), korvane::kStatusProposalsReady);
    // The command still has its immediate effects: playback stops and the settings count as
    // changed.
    EXPECT_EQ(host.parameter(kParamPlay), 0.0f);
    EXPECT_EQ(host.parameter(kParamDirty), 1.0f);
}
