#include "PluginHost.hpp"
#include "SampleIdeas.hpp"
#include "TempDir.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/ProposalGenerator.hpp"
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

class WorkerTest : public ::testing::Test {
protected:
    void importIdea(const Phrase& idea)
    {
        writeBytes(source, buildMidiFile(idea, kExportEverything));
        host.editor().importIdea(source);
        ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusPhraseLoaded; }))
            << plugin.jobs().message();
        // The commit builds and publishes under the lock after setting the status.
        auto lock = Probe::lock(plugin);
    }
    void generate()
    {
        host.editor().generate();
        ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() != korvane::kStatusWorking; }));
    }
    // Requests an export and waits for its outcome.
    int32_t exportTo(const std::string& path, ExportSelection selection = kExportEverything)
    {
        host.editor().exportPhrase(selection, path);
        EXPECT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() != korvane::kStatusExportPending; }));
        return plugin.jobs().status();
    }

    TempDir dir;
    std::string source = dir.file("idea.mid");
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
};

} // namespace

TEST_F(WorkerTest, ImportSuggestsKeyScaleTempoAndPublishesProposals)
{
    const Phrase idea = ideaInAMinor();
    const uint32_t revision = plugin.jobs().revision();
    host.activate();
    importIdea(idea);

    const DetectedKey expected = detectKey(parseMidiFile(readMidiFile(source)));
    EXPECT_EQ(host.parameter(kParamKey), static_cast<float>(expected.key));
    EXPECT_EQ(host.parameter(kParamScale), static_cast<float>(expected.scale));
    EXPECT_EQ(host.parameter(kParamTempo), 120.0f);
    EXPECT_EQ(plugin.jobs().message(), "Tonalidad sugerida: revisala. ");
    EXPECT_EQ(host.parameter(kParamDirty), 1.0f);
    // The suggestion is the plugin's own change: no revision bump, but the host hears of it.
    EXPECT_EQ(plugin.jobs().revision(), revision + 1); // the "source" command itself
    const ProposalSet* set = plugin.jobs().published();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->phrases[0].notes.size(), idea.notes.size());
    EXPECT_EQ(set->phrases[1].tempo, 120.0);

    host.run(64);
    EXPECT_EQ(host.requestsFor(kParamTempo), std::vector<float>{120.0f});
    if (expected.key != 0) {
        EXPECT_EQ(host.requestsFor(kParamKey), std::vector<float>{static_cast<float>(expected.key)});
    }
    EXPECT_TRUE(plugin.jobs().locks().empty());
}

TEST_F(WorkerTest, ImportClampsTempo)
{
    Phrase slow = ideaInAMinor();
    slow.tempo = 20.0;
    importIdea(slow);
    EXPECT_EQ(host.parameter(kParamTempo), 30.0f);
    Phrase fast = ideaInAMinor();
    fast.tempo = 300.0;
    importIdea(fast);
    EXPECT_EQ(host.parameter(kParamTempo), 240.0f);
}

TEST_F(WorkerTest, ImportFailureKeepsThePreviousIdea)
{
    importIdea(ideaInAMinor());
    const ProposalSet* before = plugin.jobs().published();
    writeBytes(dir.file("broken.mid"), {'M', 'T', 'h', 'd', 0, 0});
    host.editor().importIdea(dir.file("broken.mid"));
    ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusFailed; }));
    EXPECT_FALSE(plugin.jobs().message().empty());
    EXPECT_EQ(plugin.jobs().idea().notes.size(), 12u);
    EXPECT_EQ(plugin.jobs().published(), before);
}

TEST_F(WorkerTest, GenerateThenExportEveryVariation)
{
    const Phrase idea = ideaInAMinor();
    importIdea(idea);
    host.setParameter(kParamCorrect, 60.0f);
    host.setParameter(kParamChords, 1.0f);
    generate();
    ASSERT_EQ(plugin.jobs().status(), korvane::kStatusProposalsReady) << plugin.jobs().message();
    EXPECT_EQ(plugin.jobs().message(), "Tres propuestas listas. Compara con Original. ");
    EXPECT_EQ(host.parameter(kParamDirty), 0.0f);

    // The export carries the tempo at export time, even when changed after the build.
    host.setParameter(kParamTempo, 125.0f);
    const ProposalSet* set = plugin.jobs().published();
    for (int variation = 0; variation < 4; ++variation) {
        SCOPED_TRACE(variation);
        host.setParameter(kParamVariation, static_cast<float>(variation));
        const std::string target = dir.file("out" + std::to_string(variation) + ".mid");
        ASSERT_EQ(exportTo(target), korvane::kStatusExported) << plugin.jobs().message();
        EXPECT_EQ(plugin.jobs().message(), "MIDI exportado. Arrastralo a tu instrumento en el DAW.");
        Phrase expected = set->phrases[variation];
        expected.tempo = 125.0;
        EXPECT_EQ(readBytes(target), buildMidiFile(expected, kExportEverything));
        const Phrase back = parseMidiFile(readMidiFile(target));
        EXPECT_EQ(back.notes.size(), set->phrases[variation].notes.size());
        EXPECT_EQ(back.tempo, 125.0);
    }
    // Melody only, then chords only.
    host.setParameter(kParamVariation, 1.0f);
    ASSERT_EQ(exportTo(dir.file("melody.mid"), kExportMelodyOnly), korvane::kStatusExported);
    ASSERT_EQ(exportTo(dir.file("chords.mid"), kExportChordsOnly), korvane::kStatusExported);
    size_t chordNotes = 0;
    for (const PhraseNote& note : set->phrases[1].notes)
        chordNotes += note.chord;
    EXPECT_EQ(parseMidiFile(readMidiFile(dir.file("chords.mid"))).notes.size(), chordNotes);
    EXPECT_EQ(parseMidiFile(readMidiFile(dir.file("melody.mid"))).notes.size(),
              set->phrases[1].notes.size() - chordNotes);
}

TEST_F(WorkerTest, ExportRefusals)
{
    // Nothing built yet.
    EXPECT_EQ(exportTo(dir.file("none.mid")), korvane::kStatusFailed);
    EXPECT_EQ(plugin.jobs().message(), "Genera de nuevo antes de exportar la propuesta.");

    importIdea(ideaInAMinor());
    const std::vector<uint8_t> original = readBytes(source);
    // A proposal while settings are pending is refused; the source phrase is not.
    host.setParameter(kParamVariation, 2.0f);
    EXPECT_EQ(exportTo(dir.file("pending.mid")), korvane::kStatusFailed);
    EXPECT_EQ(plugin.jobs().message(), "Genera de nuevo antes de exportar la propuesta.");
    EXPECT_FALSE(std::filesystem::exists(dir.file("pending.mid")));
    host.setParameter(kParamVariation, 0.0f);
    EXPECT_EQ(exportTo(dir.file("source-copy.mid")), korvane::kStatusExported);

    // The imported file itself, by its own path, through "./" and through a hard link.
    const std::string link = dir.file("link.mid");
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
    const std::string dotted = (dir.directory() / "." / "idea.mid").string();
    for (const std::string& target : {source, dotted, link}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(exportTo(target), korvane::kStatusFailed);
        EXPECT_EQ(plugin.jobs().message(), "Elige otro nombre para conservar el MIDI original.");
        EXPECT_EQ(readBytes(source), original);
    }
}

TEST_F(WorkerTest, GenerateWithoutNotesFails)
{
    generate();
    EXPECT_EQ(plugin.jobs().status(), korvane::kStatusFailed);
    EXPECT_EQ(plugin.jobs().message(), "Importa o graba notas antes de generar.");
    EXPECT_EQ(plugin.jobs().published(), nullptr);
}

TEST_F(WorkerTest, ChangedInputLeavesTheBuildInFlightPending)
{
    // A long phrase with chords keeps the build busy for a while, so the change can land during it.
    Phrase longIdea;
    for (uint32_t i = 0; i < 8000; ++i)
        longIdea.notes.push_back({i * 0.03125, 0.25, 48 + static_cast<int32_t>(i * 7 % 36), 80, 0, i, 0});
    importIdea(longIdea);
    host.setParameter(kParamChords, 1.0f);
    const ProposalSet* before = nullptr;
    // Once the worker has taken the job and while it still works (status 2), holding the lock keeps it from
    // committing until the change is in. A build can finish between two looks: then ask again.
    bool changedDuringBuild = false;
    for (int attempt = 0; attempt < 100 && !changedDuringBuild; ++attempt) {
        host.editor().generate();
        for (;;) {
            auto lock = Probe::lock(plugin);
            if (!plugin.jobs().requestsTaken())
                continue;
            if (plugin.jobs().status() == korvane::kStatusWorking) {
                before = plugin.jobs().published();
                host.setParameter(kParamCorrect, 50.0f - attempt);
                changedDuringBuild = true;
            }
            break;
        }
    }
    ASSERT_TRUE(changedDuringBuild);
    // The build the user asked for is published, but it was made from settings that have changed since: it
    // counts as pending, and the status does not hang at "working" with no job left.
    ASSERT_TRUE(host.settle());
    EXPECT_NE(plugin.jobs().published(), before);
    EXPECT_EQ(plugin.jobs().status(), korvane::kStatusProposalsReady);
    EXPECT_EQ(host.parameter(kParamDirty), 1.0f);
}
