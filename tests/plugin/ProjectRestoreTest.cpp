// A project saved and reopened the way a host does it: every state through getState and every parameter
// read, then a fresh instance given the program, the states in alphabetical order of their keys and the
// parameters, as the VST3 wrapper restores them.

#include "PluginHost.hpp"
#include "TempDir.hpp"

#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace korvane;
using namespace korvane::test;

namespace {

struct SavedProject {
    std::map<std::string, std::string> states; // ordered by key, as the wrapper restores them
    float parameters[kParamCount];
};

SavedProject save(PluginHost& host)
{
    SavedProject project;
    for (const char* key : {"source", "notes", "locks", "generate", "export", "action", "info", "view"})
        project.states[key] = host.state(key);
    for (uint32_t i = 0; i < kParamCount; ++i)
        project.parameters[i] = host.parameter(i);
    return project;
}

void restoreStates(PluginHost& host, const SavedProject& project)
{
    host.loadProgram(0);
    for (const auto& [key, value] : project.states)
        host.setState(key.c_str(), value.c_str());
}

void restoreParameters(PluginHost& host, const SavedProject& project)
{
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (!(kParameters[i].hints & kHintOutput))
            host.setParameter(i, project.parameters[i]);
    }
}

void restore(PluginHost& host, const SavedProject& project)
{
    restoreStates(host, project);
    restoreParameters(host, project);
}

Phrase idea()
{
    Phrase phrase;
    phrase.tempo = 120.0;
    const int pitches[] = {62, 65, 69, 67, 65, 64, 62, 61, 62, 69};
    for (uint32_t i = 0; i < 10; ++i)
        phrase.notes.push_back({i * 0.75, 0.5, pitches[i], 70 + static_cast<int32_t>(i), 0, i, 0});
    return phrase;
}

void expectSameNotes(const std::vector<PhraseNote>& actual, const std::vector<PhraseNote>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(actual[i].length, expected[i].length, 1e-9) << i;
        EXPECT_EQ(actual[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(actual[i].velocity, expected[i].velocity) << i;
        EXPECT_EQ(actual[i].channel, expected[i].channel) << i;
        EXPECT_EQ(actual[i].id, expected[i].id) << i;
        EXPECT_EQ(actual[i].chord, expected[i].chord) << i;
    }
}

// What the musician left: the idea, the locks, every setting and the proposals.
class ProjectRestoreTest : public ::testing::Test {
protected:
    // The idea restored with ids of its own, not 0, 1, 2...: 100 and up, the last note 9000, above what the saved
    // locks can hold.
    void restoreIdeaWithItsOwnIds()
    {
        Phrase restored = idea();
        for (PhraseNote& note : restored.notes)
            note.id += 100;
        restored.notes.back().id = 9000;
        original.setState("notes", formatPhraseText(restored).c_str());
        ASSERT_TRUE(original.settle());
    }

    void makeProject(bool imported)
    {
        if (imported) {
            writeBytes(source, buildMidiFile(idea(), kExportEverything));
            original.editor().importIdea(source);
            ASSERT_TRUE(PluginHost::waitFor(
                [&] { return original.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
        } else {
            original.activate();
            original.setParameter(kParamRecord, 1.0f);
            std::vector<DISTRHO::MidiEvent> on = {PluginHost::noteOn(0, 60, 100), PluginHost::noteOn(10, 64, 90)};
            original.run(256, on);
            for (int i = 0; i < 100; ++i)
                original.run(256);
            original.run(256, {PluginHost::noteOff(0, 60), PluginHost::noteOff(0, 64)});
            original.setParameter(kParamRecord, 0.0f);
            original.run(256);
            ASSERT_TRUE(PluginHost::waitFor(
                [&] { return original.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
        }
        // The musician's own choices on top of the suggestion.
        original.setParameter(kParamKey, 2.0f);
        original.setParameter(kParamScale, 2.0f);
        original.setParameter(kParamSwing, 33.0f);
        original.setParameter(kParamStyle, 3.0f);
        original.setParameter(kParamChords, 1.0f);
        original.setParameter(kParamSeed, 42.0f);
        original.setParameter(kParamTempo, 97.0f);
        original.setParameter(kParamLevel, -20.0f);
        original.setParameter(kParamVariation, 2.0f);
        original.editor().toggleLock(1);
        original.editor().generate();
        ASSERT_TRUE(
            PluginHost::waitFor([&] { return original.instance().jobs().status() == korvane::kStatusProposalsReady; }));
        ASSERT_TRUE(original.settle());
    }

    void expectSameWork()
    {
        DISTRHO::KorvanePlugin& before = original.instance();
        DISTRHO::KorvanePlugin& after = reopened.instance();
        ASSERT_TRUE(PluginHost::waitFor([&] {
            return after.jobs().status() == korvane::kStatusProposalsReady && reopened.settle();
        })) << after.jobs().status()
            << " " << after.jobs().message();
        // Times travel as 12 significant digits; a recorded idea's are not on a coarser grid.
        expectSameNotes(after.jobs().idea().notes, before.jobs().idea().notes);
        EXPECT_EQ(after.jobs().idea().tempo, before.jobs().idea().tempo);
        EXPECT_EQ(after.jobs().locks(), before.jobs().locks());
        for (uint32_t i = 0; i < kParamCount; ++i) {
            if (!isOutputParameter(i) && i != kParamPlay && i != kParamRecord) {
                EXPECT_EQ(reopened.parameter(i), original.parameter(i)) << kParameters[i].symbol;
            }
        }
        const ProposalSet a = before.jobs().publishedCopy();
        const ProposalSet b = after.jobs().publishedCopy();
        for (int v = 0; v < kPhraseCount; ++v) {
            SCOPED_TRACE(v);
            expectSameNotes(b.phrases[v].notes, a.phrases[v].notes);
            ASSERT_EQ(b.events[v].size(), a.events[v].size());
            for (size_t e = 0; e < a.events[v].size(); ++e) {
                EXPECT_NEAR(b.events[v][e].time, a.events[v][e].time, 1e-9);
                EXPECT_EQ(b.events[v][e].pitch, a.events[v][e].pitch);
                EXPECT_EQ(b.events[v][e].noteOn, a.events[v][e].noteOn);
            }
        }
        EXPECT_EQ(reopened.parameter(kParamDirty), 0.0f);
    }

    TempDir dir;
    std::string source = dir.file("idea.mid");
    PluginHost original;
    PluginHost reopened;
};

} // namespace

TEST_F(ProjectRestoreTest, ImportedFileStillInPlace)
{
    makeProject(true);
    restore(reopened, save(original));
    expectSameWork();
    EXPECT_EQ(reopened.state("source"), source);
}

TEST_F(ProjectRestoreTest, ImportedFileChangedSinceSaving)
{
    makeProject(true);
    const SavedProject project = save(original);
    Phrase other = idea();
    other.notes.resize(3);
    writeBytes(source, buildMidiFile(other, kExportEverything));
    restore(reopened, project);
    expectSameWork();
}

TEST_F(ProjectRestoreTest, ImportedFileDeleted)
{
    makeProject(true);
    const SavedProject project = save(original);
    std::filesystem::remove(source);
    restore(reopened, project);
    expectSameWork();
}

TEST_F(ProjectRestoreTest, RecordedIdea)
{
    makeProject(false);
    restore(reopened, save(original));
    expectSameWork();
}

TEST_F(ProjectRestoreTest, ImportAfterRestoreStillImports)
{
    makeProject(true);
    restore(reopened, save(original));
    expectSameWork();
    // A file chosen afterwards in the editor is read as usual.
    Phrase other = idea();
    other.notes.resize(4);
    const std::string next = dir.file("next.mid");
    writeBytes(next, buildMidiFile(other, kExportEverything));
    reopened.editor().importIdea(next);
    ASSERT_TRUE(
        PluginHost::waitFor([&] { return reopened.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
    EXPECT_EQ(reopened.instance().jobs().idea().notes.size(), 4u);
}

// The editor acts on the plugin directly, so the host sees no state or parameter call: unless the plugin tells
// it, the project stays unmodified, quitting does not ask, and the import, recording or lock is lost. A
// restore, and a command that changes nothing the project saves, must not mark it.
TEST_F(ProjectRestoreTest, EditorChangesMarkTheProjectModified)
{
    makeProject(true);
    const SavedProject project = save(original);
    restore(reopened, project);
    expectSameWork();
    EXPECT_FALSE(reopened.takeProjectModified()) << "a restore modified the project";

    const std::string exported = dir.file("out.mid");
    struct Case {
        const char* what;
        std::function<void(korvane::EditorLink&)> command;
        bool modifies;
    } cases[] = {
        {"lock a note", [](korvane::EditorLink& e) { e.toggleLock(4); }, true},
        {"unlock it", [](korvane::EditorLink& e) { e.toggleLock(4); }, true},
        {"past the last note", [](korvane::EditorLink& e) { e.toggleLock(99); }, false},
        {"lock all", [](korvane::EditorLink& e) { e.lockAll(); }, true},
        {"unlock all", [](korvane::EditorLink& e) { e.unlockAll(); }, true},
        {"locks",
         [](korvane::EditorLink& e) {
             e.setLocks({0, 3});
         },
         true},
        {"generate", [](korvane::EditorLink& e) { e.generate(); }, false},
        {"restart", [](korvane::EditorLink& e) { e.restart(); }, false},
        {"export", [&exported](korvane::EditorLink& e) { e.exportPhrase(korvane::kExportEverything, exported); },
         false},
        {"locks refused", [](korvane::EditorLink& e) { e.setLocks({8192}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.command(reopened.editor());
        ASSERT_TRUE(reopened.settle());
        EXPECT_EQ(reopened.takeProjectModified(), c.modifies);
    }

    // What a host restores never marks the project, whatever the key.
    for (const auto& [key, value] : project.states) {
        reopened.setState(key.c_str(), value.c_str());
        ASSERT_TRUE(reopened.settle());
        EXPECT_FALSE(reopened.takeProjectModified()) << key;
    }
}

TEST_F(ProjectRestoreTest, ImportsAndRecordingsMarkTheProjectModified)
{
    writeBytes(source, buildMidiFile(idea(), kExportEverything));
    // A project that names only its file reads it when restored: still the project as saved.
    original.setState("source", source.c_str());
    ASSERT_TRUE(
        PluginHost::waitFor([&] { return original.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
    ASSERT_TRUE(original.settle());
    EXPECT_FALSE(original.takeProjectModified());

    original.editor().importIdea(source);
    ASSERT_TRUE(original.settle());
    EXPECT_TRUE(original.takeProjectModified()) << "an import from the editor";

    // Recording is switched by a parameter the host sees; the idea it leaves arrives later, by itself.
    original.activate();
    original.setParameter(kParamRecord, 1.0f);
    original.run(256, {PluginHost::noteOn(0, 60, 100)});
    for (int i = 0; i < 20; ++i)
        original.run(256);
    original.run(256, {PluginHost::noteOff(0, 60)});
    EXPECT_FALSE(original.takeProjectModified()) << "before the recording ended";
    original.setParameter(kParamRecord, 0.0f);
    original.run(256);
    ASSERT_TRUE(PluginHost::waitFor([&] { return original.instance().jobs().idea().notes.size() == 1; }));
    ASSERT_TRUE(original.settle());
    EXPECT_TRUE(original.takeProjectModified()) << "a recorded idea";
    // Key, scale and tempo that the new idea set are reported to the host, which saves its own copy.
    for (uint32_t index : {kParamKey, kParamScale, kParamTempo}) {
        original.run(256);
        EXPECT_FALSE(original.requestsFor(index).empty()) << kParameters[index].symbol;
    }
}

// A restored idea whose notes carry ids of their own, not 0, 1, 2...: a click locks the note it names, and the
// lock comes back with the project. A note whose id the saved locks cannot hold is refused with the sentence,
// rather than locked and then refused when the project is opened again.
TEST_F(ProjectRestoreTest, ClickedLocksOfARestoredIdeaNameItsNotesAndReopen)
{
    ASSERT_NO_FATAL_FAILURE(restoreIdeaWithItsOwnIds());

    original.editor().toggleLock(3);
    ASSERT_TRUE(original.settle());
    EXPECT_TRUE(original.instance().jobs().locks().empty()) << "no note has id 3";
    original.editor().toggleLock(105);
    ASSERT_TRUE(original.settle());
    EXPECT_EQ(original.instance().jobs().locks(), (std::set<uint32_t>{105}));
    original.editor().toggleLock(9000);
    ASSERT_TRUE(original.settle());
    EXPECT_EQ(original.instance().jobs().locks(), (std::set<uint32_t>{105}));
    EXPECT_EQ(original.instance().jobs().message(), "Bloqueos no validos.");

    restore(reopened, save(original));
    ASSERT_TRUE(reopened.settle());
    EXPECT_EQ(reopened.instance().jobs().locks(), (std::set<uint32_t>{105}));
    EXPECT_NE(reopened.instance().jobs().status(), korvane::kStatusFailed) << reopened.instance().jobs().message();
}

// The same idea locked whole: a note whose id the saved locks cannot hold keeps the project from reopening, so
// the command is refused with the sentence and the project reopens as it was saved.
TEST_F(ProjectRestoreTest, LockAllOfARestoredIdeaReopens)
{
    ASSERT_NO_FATAL_FAILURE(restoreIdeaWithItsOwnIds());
    original.editor().toggleLock(105);
    ASSERT_TRUE(original.settle());

    original.editor().lockAll();
    ASSERT_TRUE(original.settle());
    EXPECT_EQ(original.instance().jobs().locks(), (std::set<uint32_t>{105}));
    EXPECT_EQ(original.instance().jobs().message(), "Bloqueos no validos.");

    restore(reopened, save(original));
    ASSERT_TRUE(reopened.settle());
    EXPECT_EQ(reopened.instance().jobs().locks(), original.instance().jobs().locks());
    EXPECT_NE(reopened.instance().jobs().status(), korvane::kStatusFailed) << reopened.instance().jobs().message();
}
