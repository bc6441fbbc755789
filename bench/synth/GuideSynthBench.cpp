#include "plugin/GuideSynth.hpp"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBlockFrames = 256;
constexpr double kSampleRate = 48000.0;
constexpr double kBlockSeconds = kBlockFrames / kSampleRate;
// Held notes fade out after about 19 s; starting them over every ~5.5 s of audio keeps all voices sounding.
constexpr int kBlocksBetweenRestarts = 1024;

void startAllVoices(korvane::GuideSynth& synth, int lowestPitch)
{
    synth.silenceAll();
    for (int i = 0; i < korvane::kGuideVoiceCount; ++i) {
        synth.startVoice(lowestPitch + i, 0, 100);
    }
}

// The audio engine's worst case: a live synth and a playback synth, each with every voice sounding, for one block.
// Voices hold 64 consecutive pitches from the given lowest one; high pitches resynchronise their oscillators
// every few samples.
void renderTwoFullSynths(benchmark::State& state)
{
    const auto sound = static_cast<korvane::GuideSound>(state.range(0));
    const int lowestPitch = static_cast<int>(state.range(1));
    korvane::GuideSynth live;
    korvane::GuideSynth playback;
    live.setSampleRate(kSampleRate);
    playback.setSampleRate(kSampleRate);

    int blocks = 0;
    for (auto _ : state) {
        if (blocks % kBlocksBetweenRestarts == 0) {
            startAllVoices(live, lowestPitch);
            startAllVoices(playback, lowestPitch);
        }
        ++blocks;
        float mix = 0.0f;
        for (int i = 0; i < kBlockFrames; ++i) {
            mix += live.renderSample(sound) + playback.renderSample(sound);
        }
        benchmark::DoNotOptimize(mix);
    }

    int sounding = 0;
    for (const auto& voice : live.voices()) {
        sounding += voice.active;
    }
    for (const auto& voice : playback.voices()) {
        sounding += voice.active;
    }
    state.counters["voices"] = sounding;
    // Percent of the block's real-time budget (256 frames at 48 kHz = 5.333 ms) spent per block.
    state.counters["budget_pct"] = benchmark::Counter(
        kBlockSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(renderTwoFullSynths)
    ->ArgNames({"sound", "lowest"})
    ->Args({0, 30})
    ->Args({1, 30})
    ->Args({2, 30})
    ->Args({0, 64})
    ->Unit(benchmark::kMicrosecond);
