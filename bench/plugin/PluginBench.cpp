// The plugin's real-time and background costs, measured through the in-process host.
//   build/bench/plugin_bench

#include "PluginHost.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/ProposalGenerator.hpp"
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// Worst case of one block: 64 live voices from the MIDI input and 64 playback voices, "Piano guia".
void runWorstCase(benchmark::State& state)
{
    PluginHost host(kRate, kBlock);
    Phrase chord;
    for (uint32_t i = 0; i < 64; ++i)
        chord.notes.push_back({0.0, 200.0, 30 + static_cast<int32_t>(i), 100, 0, i, 0});
    host.setState("notes", formatPhraseText(chord).c_str());
    PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusProposalsReady; });
    host.activate();
    host.setParameter(kParamSound, 0.0f);
    host.setParameter(kParamPlay, 1.0f);
    std::vector<DISTRHO::MidiEvent> notes;
    for (uint8_t i = 0; i < 64; ++i)
        notes.push_back(PluginHost::noteOn(0, static_cast<uint8_t>(40 + i), 100));
    host.run(kBlock, notes);
    host.run(kBlock);
    if (Probe::liveVoices(host.instance()) != 64 || Probe::playbackVoices(host.instance()) != 64)
        state.SkipWithError("not every voice sounds");
    for (auto _ : state)
        host.run(kBlock);
    // Time spent per second of audio: 0.05 reads as 5% of one core.
    state.counters["share_of_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(runWorstCase)->Unit(benchmark::kMicrosecond);

// The largest file a user can import: 8192 notes over 256 beats.
std::vector<uint8_t> largestIdeaFile()
{
    std::mt19937 random(7);
    Phrase phrase;
    phrase.tempo = 120.0;
    for (uint32_t i = 0; i < 8192; ++i) {
        const double start = std::uniform_int_distribution<int>(0, 255 * 960)(random) / 960.0;
        phrase.notes.push_back({start, 0.25 + (i % 4) * 0.125, 36 + static_cast<int32_t>(random() % 60),
                                40 + static_cast<int32_t>(random() % 80), static_cast<int32_t>(i % 4), i, 0});
    }
    return buildMidiFile(phrase, 0);
}

// The largest idea written to a temporary file, removed when the benchmark ends.
struct LargestIdeaOnDisk {
    LargestIdeaOnDisk()
    {
        const int fd = mkstemp(path);
        const std::vector<uint8_t> bytes = largestIdeaFile();
        written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
    }
    ~LargestIdeaOnDisk() { unlink(path); }
    char path[32] = "/tmp/korvane-bench-XXXXXX";
    bool written = false;
};

// What the import job does between the request and the published set, called directly.
void importPipeline(benchmark::State& state)
{
    const LargestIdeaOnDisk file;
    if (!file.written)
        state.SkipWithError("cannot write the file");
    for (auto _ : state) {
        Phrase phrase = parseMidiFile(readMidiFile(file.path));
        phrase.tempo = clampTempo(phrase.tempo);
        const DetectedKey key = detectKey(phrase);
        ParameterValues parameters = defaultParameterValues();
        parameters[kParamKey] = static_cast<float>(key.key);
        parameters[kParamScale] = static_cast<float>(key.scale);
        parameters[kParamTempo] = static_cast<float>(phrase.tempo);
        benchmark::DoNotOptimize(buildProposalSet(phrase, generationSettings(parameters)));
    }
}
BENCHMARK(importPipeline)->Unit(benchmark::kMillisecond);

// The same through the plugin: from the "source" command to the published set, worker thread included.
void importThroughPlugin(benchmark::State& state)
{
    const LargestIdeaOnDisk file;
    if (!file.written)
        state.SkipWithError("cannot write the file");
    PluginHost host(kRate, kBlock);
    DISTRHO::KorvanePlugin& plugin = host.instance();
    for (auto _ : state) {
        Probe::setStatusCode(plugin, korvane::kStatusIdle);
        host.editorSetState("source", file.path);
        while (plugin.jobs().status() != korvane::kStatusPhraseLoaded)
            std::this_thread::yield();
        // The status is set first; the set is built and published under the lock right after.
        auto published = Probe::lock(plugin);
    }
}
BENCHMARK(importThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
