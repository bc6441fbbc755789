#include "KeyDetection.hpp"

#include "Scale.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace korvane {

namespace {

constexpr int kCandidateCount = 2 * kKeyCount; // major tonics 0..11, then natural minor tonics 0..11

struct WeightedNote {
    double inScale;    // w * 1.0
    double outOfScale; // w * -1.6
    double tonicBonus; // w * 0.12
    int32_t pitchClass;
};

} // namespace

DetectedKey detectKey(const Phrase& phrase)
{
    std::vector<WeightedNote> weighted;
    weighted.reserve(phrase.notes.size());
    for (const PhraseNote& note : phrase.notes) {
        const double weight = note.velocity * std::min(note.length, 2.0) / 127.0;
        weighted.push_back({weight * 1.0, weight * -1.6, weight * 0.12, pitchClass(note.pitch, 0)});
    }

    // membership[c][pc]: is pitch class pc in candidate c's scale, and is it c's tonic.
    std::array<std::array<uint8_t, kKeyCount>, kCandidateCount> member{};
    std::array<std::array<uint8_t, kKeyCount>, kCandidateCount> tonic{};
    for (int candidate = 0; candidate < kCandidateCount; ++candidate) {
        const int32_t key = candidate % kKeyCount;
        const int32_t scale = candidate < kKeyCount ? kScaleMajor : kScaleNaturalMinor;
        for (int32_t pc = 0; pc < kKeyCount; ++pc) {
            member[candidate][pc] = belongsToScale(pc, key, scale) ? 1 : 0;
            tonic[candidate][pc] = pc == key ? 1 : 0;
        }
    }

    // A score is the running sum of the notes' in-scale and out-of-scale terms plus, apart, the running sum of
    // the tonic bonuses. Kept apart, two candidates whose tones carry the same weights get the same score to
    // the last bit, so the documented ties (C major against A minor) hold. Notes run in the outer loop so the
    // 48 independent sums overlap in the pipeline.
    std::array<double, kCandidateCount> fit{};
    std::array<double, kCandidateCount> bonus{};
    for (const WeightedNote& note : weighted) {
        for (int candidate = 0; candidate < kCandidateCount; ++candidate) {
            fit[candidate] += member[candidate][note.pitchClass] ? note.inScale : note.outOfScale;
            if (tonic[candidate][note.pitchClass])
                bonus[candidate] += note.tonicBonus;
        }
    }

    double best = -1e30;
    DetectedKey result{0, kScaleNaturalMinor};
    for (int candidate = 0; candidate < kCandidateCount; ++candidate) {
        const double score = fit[candidate] + bonus[candidate];
        if (score > best) {
            best = score;
            result = {candidate % kKeyCount, candidate < kKeyCount ? kScaleMajor : kScaleNaturalMinor};
        }
    }
    return result;
}

} // namespace korvane
