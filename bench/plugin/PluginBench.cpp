// The plugin's real-time and background costs, measured through the in-process host.
//   build/bench/plugin_bench

#include "PluginHost.hpp"

#include "actions/Idea.hpp"
#include "engine/ProposalGenerator.hpp"
#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

// Worst case of one block: 64 live voices from the MIDI input and 64 playback voices, "Piano guia". With the
// argument 1, MIDI out and following the host are on: the host's transport rolls with a musical position, the
// phrase's notes and the input go out as MIDI. Both run in one program so that they compare on one machine.
void runWorstCase(benchmark::State& state)
{
    const bool midiOutAndFollow = state.range(0) != 0;
    PluginHost host(kRate, kBlock);
    Phrase chord;
    for (uint32_t i = 0; i < 64; ++i)
        chord.notes.push_back({0.0, 4.0, 30 + static_cast<int32_t>(i), 100, 0, i, 0});
    host.setState("notes", formatPhraseText(chord).c_str());
    PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusProposalsReady; });
    host.activate();
    host.midiOut.reserve(1 << 16);
    // One bar at the host's tempo: both ways the chord starts again every bar or so, its voices fresh.
    host.setParameter(kParamTempo, 120.0f);
    host.setParameter(kParamSound, 0.0f);
    host.setParameter(kParamPlay, 1.0f);
    host.setParameter(kParamMidiOut, midiOutAndFollow ? 1.0f : 0.0f);
    host.setParameter(kParamFollow, midiOutAndFollow ? 1.0f : 0.0f);
    // The song rolls at 120 BPM from its start.
    DISTRHO::TimePosition time;
    time.playing = true;
    time.bbt.valid = true;
    time.bbt.ticksPerBeat = 1920.0;
    time.bbt.beatsPerBar = 4.0f;
    time.bbt.beatType = 4.0f;
    time.bbt.beatsPerMinute = 120.0;
    uint64_t block = 0;
    auto moveSong = [&] {
        const double beat = static_cast<double>(block++) * kBlock * 2.0 / kRate;
        time.bbt.bar = static_cast<int32_t>(beat / 4.0) + 1;
        const double inBar = beat - (time.bbt.bar - 1) * 4.0;
        time.bbt.beat = static_cast<int32_t>(inBar) + 1;
        time.bbt.tick = (inBar - std::floor(inBar)) * time.bbt.ticksPerBeat;
        host.setTimePosition(time);
    };
    std::vector<DISTRHO::MidiEvent> notes;
    for (uint8_t i = 0; i < 64; ++i)
        notes.push_back(PluginHost::noteOn(0, static_cast<uint8_t>(40 + i), 100));
    moveSong();
    host.run(kBlock, notes);
    moveSong();
    host.run(kBlock);
    if (Probe::liveVoices(host.instance()) != 64 || Probe::playbackVoices(host.instance()) != 64)
        state.SkipWithError("not every voice sounds");
    if (midiOutAndFollow && host.midiOut.size() != 128)
        state.SkipWithError("the notes did not go out");
    for (auto _ : state) {
        moveSong();
        host.run(kBlock);
        host.midiOut.clear();
    }
    // Time spent per second of audio: 0.05 reads as 5% of one core.
    state.counters["share_of_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(runWorstCase)->ArgName("midiout_follow")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
    return buildMidiFile(phrase, kExportEverything);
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
        const IncomingIdea idea = bringIdeaIn(file.path, IdeaFormats::midiFile);
        ParameterValues parameters = defaultParameterValues();
        parameters[kParamKey] = static_cast<float>(idea.suggested.key);
        parameters[kParamScale] = static_cast<float>(idea.suggested.scale);
        parameters[kParamTempo] = static_cast<float>(idea.phrase.tempo);
        benchmark::DoNotOptimize(buildProposalSet(idea.phrase, generationSettings(parameters)));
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
        host.editor().importIdea(file.path);
        while (plugin.jobs().status() != korvane::kStatusPhraseLoaded)
            std::this_thread::yield();
        // The status is set first; the set is built and published under the lock right after.
        auto published = Probe::lock(plugin);
    }
}
BENCHMARK(importThroughPlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
