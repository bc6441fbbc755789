// Run: build/bench/engine_bench (Release or RelWithDebInfo build).
//
// Every build returns a fresh ProposalSet of about 2.9 MB for the largest phrase, and the allocator hands that
// memory back to the system when the set is destroyed, so each iteration also pays the first-touch page faults of
// the result. BM_TouchResultMemory measures that floor alone. To see the engine's own work without it:
//   GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=1073741824
//   build/bench/engine_bench
#include "engine/KeyDetection.hpp"
#include "engine/ProposalGenerator.hpp"
#include "protocol/ParameterTable.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

using namespace korvane;

namespace {

constexpr size_t kLargestPhrase = 8192; // the reader's and the recorder's limit
constexpr double kSpan = 256.0;         // beats

enum Shape { kMelody, kDense };

// The largest phrase a user can bring: 8192 notes over 256 beats. A melody of short notes leaves every bar free
// for a chord; dense long notes make the overlap trim and the busy-bar test do the most work.
Phrase largestPhrase(Shape shape, bool shuffled)
{
    std::mt19937 random(2024);
    Phrase phrase;
    phrase.timeSigNumerator = 1; // one-beat bars: the most chords (256 bars, 768 notes)
    phrase.timeSigDenominator = 8;
    for (size_t i = 0; i < kLargestPhrase; ++i) {
        const double start = static_cast<double>(i) * (kSpan - 1.0) / kLargestPhrase;
        const double length = shape == kMelody ? 0.005 : std::uniform_real_distribution<double>(0.1, 8.0)(random);
        const int32_t pitch = std::uniform_int_distribution<int32_t>(48, 84)(random);
        phrase.notes.push_back({start, length, pitch, 90, 0, static_cast<uint32_t>(i), 0});
    }
    if (shuffled)
        std::shuffle(phrase.notes.begin(), phrase.notes.end(), random);
    return phrase;
}

GenerationSettings busiestSettings()
{
    GenerationSettings settings;
    settings.values[kParamKey] = 2.0f;
    settings.values[kParamScale] = 1.0f;
    settings.values[kParamCorrect] = 100.0f;
    settings.values[kParamQuantize] = 60.0f;
    settings.values[kParamSwing] = 30.0f;
    settings.values[kParamLength] = 175.0f;
    settings.values[kParamPreserve] = 0.0f; // every note varied
    settings.values[kParamStyle] = 3.0f;
    settings.values[kParamChords] = 1.0f;
    settings.values[kParamSeed] = 42.0f;
    settings.values[kParamTempo] = 120.0f;
    return settings;
}

void BM_BuildProposalSet(benchmark::State& state)
{
    const Phrase source = largestPhrase(static_cast<Shape>(state.range(0)), state.range(1) != 0);
    const GenerationSettings settings = busiestSettings();
    size_t notes = 0;
    for (auto _ : state) {
        ProposalSet set = buildProposalSet(source, settings);
        notes = set.phrases[3].notes.size();
        benchmark::DoNotOptimize(set);
    }
    state.counters["proposal3_notes"] = static_cast<double>(notes);
}

// Melody or dense chords, given in order or shuffled.
void largestPhraseShapes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"dense", "shuffled"});
    for (int shape : {kMelody, kDense})
        for (int shuffled : {0, 1})
            benchmark->Args({shape, shuffled});
}

// As the plugin's worker does it: into the memory of a set it built before.
void BM_BuildProposalSetInto(benchmark::State& state)
{
    const Phrase source = largestPhrase(static_cast<Shape>(state.range(0)), state.range(1) != 0);
    const GenerationSettings settings = busiestSettings();
    ProposalSet set = buildProposalSet(source, settings);
    for (auto _ : state) {
        buildProposalSetInto(source, settings, set);
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_BuildProposalSetInto)->Apply(largestPhraseShapes)->Unit(benchmark::kMillisecond);

// Allocating and filling memory the size of the largest ProposalSet, and nothing else.
void BM_TouchResultMemory(benchmark::State& state)
{
    for (auto _ : state) {
        ProposalSet set;
        for (int i = 0; i < kPhraseCount; ++i) {
            set.phrases[i].notes.resize(i == 0 ? kLargestPhrase : kLargestPhrase + 768);
            set.events[i].resize(set.phrases[i].notes.size() * 2);
        }
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_TouchResultMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildProposalSet)->Apply(largestPhraseShapes)->Unit(benchmark::kMillisecond);

void BM_DetectKey(benchmark::State& state)
{
    const Phrase source = largestPhrase(kDense, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(detectKey(source));
}
BENCHMARK(BM_DetectKey)->Unit(benchmark::kMicrosecond);

} // namespace
