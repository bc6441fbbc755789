#include "KeyDetection.hpp"

#include "Scale.hpp"

#include <algorithm>
#include <array>

namespace korvane {

namespace {

constexpr int kCandidateCount = 2 * kKeyCount; // major tonics 0..11, then natural minor tonics 0..11
constexpr double kInScale = 1.0;
constexpr double kOutOfScale = -1.6;
constexpr double kTonicBonus = 0.12;

// factors[pc][tonic]: what a note of pitch class pc adds per unit of weight to the fit of the major scale on
// tonic. A natural minor scale holds the tones of the major scale three semitones up, so its fit is the same
// sum, to the last bit.
using Factors = std::array<std::array<double, kKeyCount>, kKeyCount>;

Factors scaleFactors()
{
    Factors factors{};
    for (int32_t pc = 0; pc < kKeyCount; ++pc)
        for (int32_t tonic = 0; tonic < kKeyCount; ++tonic)
            factors[pc][tonic] = belongsToScale(pc, tonic, kScaleMajor) ? kInScale : kOutOfScale;
    return factors;
}

} // namespace

DetectedKey detectKey(const Phrase& phrase)
{
    const Factors factors = scaleFactors();

    // A score is the running sum of the notes' in-scale and out-of-scale terms plus, apart, the running sum of
    // the tonic bonuses. Kept apart, two candidates whose tones carry the same weights get the same score to
    // the last bit, so the documented ties (C major against A minor) hold. The 12 fits are independent sums,
    // each still taken in note order, so the inner loop can run them side by side.
    std::array<double, kKeyCount> fit{};
    std::array<double, kCandidateCount> bonus{};
    for (const PhraseNote& note : phrase.notes) {
        const double weight = note.velocity * std::min(note.length, 2.0) / 127.0;
        int32_t pc = note.pitch % kKeyCount;
        if (pc < 0)
            pc += kKeyCount;
        const std::array<double, kKeyCount>& factor = factors[pc];
        for (int tonic = 0; tonic < kKeyCount; ++tonic)
            fit[tonic] += weight * factor[tonic];
        const double tonicBonus = weight * kTonicBonus;
        bonus[pc] += tonicBonus;             // major on this tonic
        bonus[kKeyCount + pc] += tonicBonus; // natural minor on this tonic
    }

    double best = -1e30;
    DetectedKey result{0, kScaleNaturalMinor};
    for (int candidate = 0; candidate < kCandidateCount; ++candidate) {
        const int32_t tonic = candidate % kKeyCount;
        const bool major = candidate < kKeyCount;
        const double score = fit[major ? tonic : (tonic + 3) % kKeyCount] + bonus[candidate];
        if (score > best) {
            best = score;
            result = {tonic, major ? kScaleMajor : kScaleNaturalMinor};
        }
    }
    return result;
}

} // namespace korvane
