// Projects and presets come from strangers: a restore hands over data, never a command, and nothing the user
// does is dropped because a host keeps writing parameters.

#include "PluginHost.hpp"
#include "TempDir.hpp"

#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <thread>
#include <utility>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

using States = std::vector<std::pair<std::string, std::string>>;

Phrase idea(uint32_t count = 6)
{
    Phrase phrase;
    phrase.tempo = 110.0;
    for (uint32_t i = 0; i < count; ++i)
        phrase.notes.push_back({i * 0.5, 0.5, 60 + static_cast<int32_t>(i % 5) * 2, 90, 0, i, 0});
    return phrase;
}

// The order in which each wrapper hands saved states back: VST3 by key, LV2 by declaration index.
const char* const kVst3Order[] = {"action", "export", "generate", "info", "locks", "notes", "source", "view"};
const char* const kLv2Order[] = {"source", "notes", "locks", "generate", "export", "action", "info", "view"};

States inOrder(const std::map<std::string, std::string>& saved, const char* const (&order)[8])
{
    States states;
    for (const char* key : order)
        states.emplace_back(key, saved.at(key));
    return states;
}

void runBlocksFor(PluginHost& host, std::chrono::milliseconds duration, const std::function<void(int)>& eachBlock = {})
{
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int block = 0; std::chrono::steady_clock::now() < end; ++block) {
        if (eachBlock)
            eachBlock(block);
        host.run(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs blocks until the condition holds; false after the timeout. A loaded machine may take long.
bool runBlocksUntil(PluginHost& host, const std::function<bool()>& condition, const std::function<void(int)>& eachBlock,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (int block = 0; !condition(); ++block) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        eachBlock(block);
        host.run(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool sameBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return readBytes(path) == bytes;
}

} // namespace

TEST(RestoreSafety, RestoredStatesNeverWriteFiles)
{
    TempDir dir;
    const std::string victim = dir.file("victim.txt");
    const std::string absent = dir.file("new.mid");
    const std::vector<uint8_t> victimBytes = {'k', 'e', 'e', 'p', '\n'};
    writeBytes(victim, victimBytes);

    for (const std::string& target : {victim, absent}) {
        const std::map<std::string, std::string> saved = {{"source", ""},
                                                          {"notes", formatPhraseText(idea())},
                                                          {"locks", "1 "},
                                                          {"generate", "1"},
                                                          {"export", "0|" + target},
                                                          {"action", "start"},
                                                          {"info", "3 0 6 0 0 0 100 0 0 x"},
                                                          {"view", "x"}};
        std::vector<std::pair<std::string, States>> orders = {{"vst3", inOrder(saved, kVst3Order)},
                                                              {"lv2", inOrder(saved, kLv2Order)}};
        for (uint32_t seed : {1u, 2u, 3u}) {
            States shuffled = inOrder(saved, kLv2Order);
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
            orders.emplace_back("shuffled, seed " + std::to_string(seed), shuffled);
        }
        for (const auto& [name, states] : orders) {
            SCOPED_TRACE(name + " -> " + target);
            PluginHost host;
            host.activate();
            host.loadProgram(0);
            for (const auto& [key, value] : states)
                host.setState(key.c_str(), value.c_str());
            runBlocksFor(host, std::chrono::milliseconds(250));
            ASSERT_TRUE(host.settle());
            EXPECT_TRUE(sameBytes(victim, victimBytes));
            EXPECT_FALSE(std::filesystem::exists(absent));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.directory()), {}), 1) << "a stray file";
            // The idea itself is restored and its proposals rebuilt.
            EXPECT_EQ(host.instance().jobs().idea().notes.size(), 6u);
            EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusProposalsReady);
        }
    }
}

// The editor's export, through the instance, still writes.
TEST(RestoreSafety, EditorExportStillWrites)
{
    TempDir dir;
    PluginHost host;
    host.setState("notes", formatPhraseText(idea()).c_str());
    ASSERT_TRUE(PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusProposalsReady; }));
    const std::string target = dir.file("take.mid");
    host.editor().exportPhrase(kExportEverything, target);
    ASSERT_TRUE(PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusExported; }));
    EXPECT_FALSE(readBytes(target).empty());
}

TEST(RestoreSafety, ProjectWithoutAnIdeaOpensQuietly)
{
    for (const auto* order : {&kVst3Order, &kLv2Order}) {
        PluginHost host;
        host.activate();
        for (const char* key : *order)
            host.setState(key, "");
        runBlocksFor(host, std::chrono::milliseconds(200));
        ASSERT_TRUE(host.settle());
        EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusIdle);
        EXPECT_EQ(host.instance().jobs().message(), "");
    }
}

// Once the worker has taken the job and before it commits (it needs the lock held here), a generation input
// changes, as host automation does every block. False when the job was done before a look caught it.
bool changeWhileTheJobRuns(PluginHost& host, float value)
{
    DISTRHO::KorvanePlugin& plugin = host.instance();
    for (;;) {
        auto lock = Probe::lock(plugin);
        if (!plugin.jobs().requestsTaken())
            continue;
        if (plugin.jobs().status() == korvane::kStatusPhraseLoaded)
            return false;
        host.setParameter(kParamSwing, value);
        return true;
    }
}

TEST(RestoreSafety, IdeaCommittedWhileAParameterMovesEveryBlock)
{
    // A dense idea keeps the import busy long enough for a look to catch it between taking and committing.
    constexpr uint32_t kImportedNotes = 4000;
    Phrase dense;
    dense.tempo = 110.0;
    for (uint32_t i = 0; i < kImportedNotes; ++i)
        dense.notes.push_back({i / 16.0, 1.0 / 16.0, 60 + static_cast<int32_t>(i % 5) * 2, 90, 0, i, 0});
    TempDir dir;
    const std::string file = dir.file("idea.mid");
    writeBytes(file, buildMidiFile(dense, kExportEverything));
    const auto automation = [](PluginHost& host) {
        return [&host](int block) { host.setParameter(kParamSwing, static_cast<float>(block % 50)); };
    };
    const auto finished = [](DISTRHO::KorvanePlugin& plugin) {
        const int32_t status = plugin.jobs().status();
        return status != korvane::kStatusWorking && status != korvane::kStatusIdle;
    };

    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "import");
        int caught = 0;
        // Catching a job in flight is a race the test may lose on a busy machine; it tries until it wins a few.
        for (int attempt = 0; attempt < 400 && caught < 3; ++attempt) {
            PluginHost host;
            host.activate();
            if (recording) {
                host.setParameter(kParamRecord, 1.0f);
                host.run(256, {PluginHost::noteOn(0, 60, 100), PluginHost::noteOn(10, 67, 90)});
                host.run(256, {PluginHost::noteOff(0, 60), PluginHost::noteOff(0, 67)});
                host.setParameter(kParamRecord, 0.0f);
                host.run(256);
            } else {
                host.editor().importIdea(file);
            }
            if (!changeWhileTheJobRuns(host, 55.0f))
                continue;
            ++caught;
            ASSERT_TRUE(runBlocksUntil(
                host, [&] { return finished(host.instance()); }, automation(host)));
            runBlocksFor(host, std::chrono::milliseconds(100), automation(host));
            EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusPhraseLoaded);
            const size_t notes = recording ? 2u : kImportedNotes;
            EXPECT_EQ(host.instance().jobs().idea().notes.size(), notes);
            EXPECT_EQ(host.instance().jobs().publishedCopy().phrases[0].notes.size(), notes);

            // Then GENERAR while the automation goes on: the proposals come, still pending.
            host.editor().generate();
            EXPECT_TRUE(runBlocksUntil(
                host, [&] { return host.instance().jobs().status() == korvane::kStatusProposalsReady; },
                automation(host)));
        }
        EXPECT_GT(caught, 0) << "no job was caught running";
    }
}

// Right after a restore, automation keeps a recover build busy; what the user asks for is not queued behind it.
TEST(RestoreSafety, GenerateAndExportNotHeldBehindARestoreWhileAParameterMoves)
{
    TempDir dir;
    PluginHost host;
    host.activate();
    host.setState("notes", formatPhraseText(idea()).c_str());
    const auto automation = [&host](int block) { host.setParameter(kParamSeed, static_cast<float>(block % 90)); };
    runBlocksFor(host, std::chrono::milliseconds(100), automation);
    host.editor().generate();
    runBlocksFor(host, std::chrono::milliseconds(1500), automation);
    EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusProposalsReady);
    EXPECT_EQ(host.instance().jobs().message().rfind("Tres propuestas listas.", 0), 0u);

    const std::string target = dir.file("take.mid");
    host.editor().exportPhrase(kExportEverything, target);
    runBlocksFor(host, std::chrono::milliseconds(1500), automation);
    EXPECT_EQ(host.instance().jobs().status(), korvane::kStatusExported);
    EXPECT_TRUE(std::filesystem::exists(target));
}

// What a plugin that never had an idea saves ("notes" holds a header with no note, "source" and "locks" are
// empty) opens again as it was left: idle, not "working" on a job that nothing will ever run.
TEST(RestoreSafety, ProjectSavedBeforeAnyIdeaReopensIdle)
{
    std::map<std::string, std::string> saved;
    {
        PluginHost fresh;
        for (const char* key : kVst3Order)
            saved[key] = fresh.state(key);
    }
    ASSERT_EQ(saved["notes"].rfind("100 4 4 0", 0), 0u);
    // Also when a file was chosen whose import failed: the project names it, with no notes read from it.
    TempDir dir;
    const std::string broken = dir.file("roto.mid");
    writeBytes(broken, {'M', 'T', 'h', 'd'});
    for (const std::string& source : {std::string(), broken}) {
        for (const auto* order : {&kVst3Order, &kLv2Order}) {
            SCOPED_TRACE(source + (order == &kVst3Order ? " VST3" : " LV2"));
            saved["source"] = source;
            PluginHost host;
            host.activate();
            for (const char* key : *order)
                host.setState(key, saved[key].c_str());
            runBlocksFor(host, std::chrono::milliseconds(200));
            ASSERT_TRUE(host.settle(std::chrono::milliseconds(3000))) << host.instance().jobs().status();
            EXPECT_EQ(host.parameter(kParamStatus), static_cast<float>(korvane::kStatusIdle));
            EXPECT_EQ(host.instance().jobs().message(), "");
            EXPECT_TRUE(host.instance().jobs().idea().notes.empty());
        }
    }
}

// A host tempo that is not a number at the start of a recording.
TEST(RestoreSafety, NonFiniteHostTempoKeepsTheIdeaSavable)
{
    for (double hostTempo : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(hostTempo);
        PluginHost host;
        DISTRHO::TimePosition position{};
        position.bbt.valid = true;
        position.bbt.beatsPerMinute = hostTempo;
        host.setTimePosition(position);
        host.activate();
        host.setParameter(kParamRecord, 1.0f);
        host.run(256, {PluginHost::noteOn(0, 60, 100)});
        host.run(256, {PluginHost::noteOff(0, 60)});
        host.setParameter(kParamRecord, 0.0f);
        host.run(256);
        ASSERT_TRUE(
            PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
        EXPECT_TRUE(std::isfinite(host.parameter(kParamTempo)));
        EXPECT_TRUE(std::isfinite(host.parameter(kParamPosition)));

        PluginHost reopened;
        reopened.setState("notes", host.state("notes").c_str());
        ASSERT_TRUE(reopened.settle());
        EXPECT_EQ(reopened.instance().jobs().idea().notes.size(), 1u) << reopened.instance().jobs().message();
    }
}

// The worker builds into a retired set's memory, so two publications between blocks can bring the old
// address back: playback must still start the new set from its beginning.
TEST(RestoreSafety, NewSetAtAReusedAddressPlaysFromTheStart)
{
    PluginHost host;
    host.activate();
    host.setState("notes", formatPhraseText(idea(8)).c_str());
    ASSERT_TRUE(PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusProposalsReady; }));
    ASSERT_TRUE(host.settle());
    host.setParameter(kParamPlay, 1.0f);
    for (int i = 0; i < 150; ++i)
        host.run(256);
    DISTRHO::KorvanePlugin& plugin = host.instance();
    const double before = Probe::playPosition(plugin);
    ASSERT_GT(before, 1.0);
    const ProposalSet* playing = plugin.jobs().published();
    // Two builds between blocks: the second is built into the memory of the set playing now.
    for (int build = 0; build < 2; ++build) {
        host.editor().generate();
        ASSERT_TRUE(host.settle());
    }
    ASSERT_EQ(plugin.jobs().published(), playing) << "the second set should reuse the first one's memory";
    host.run(256);
    EXPECT_LT(Probe::playPosition(plugin), 0.1);
}
