#include "plugin/GuideSynth.hpp"

#include <cmath>

namespace korvane {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kTwoPiTimes440 = 2764.601535159018;
constexpr double kDecaySeconds = 1.8;
constexpr double kReleaseSeconds = 0.045;
constexpr double kSilenceLevel = 0.00003;
// A harmonic whose step reaches this would sit close to or above Nyquist and fold back as noise.
constexpr double kHarmonicStepLimit = 2.8;
constexpr float kSecondHarmonic = 0.28f;
constexpr float kThirdHarmonic = 0.12f;
constexpr float kVoiceLevel = 0.14f;

struct SineCosine {
    double sine;
    double cosine;
};

// Quadrant rotation: (sine, cosine) = row · (sin r, cos r), with phase = k·pi/2 + r.
constexpr double kQuadrant[4][4] = {
    {1.0, 0.0, 0.0, 1.0},
    {0.0, 1.0, -1.0, 0.0},
    {-1.0, 0.0, 0.0, -1.0},
    {0.0, -1.0, 1.0, 0.0},
};

// Taylor coefficients of sin(r) / r and of cos(r) in powers of r²; on |r| <= pi/4 the first omitted terms are
// below 2e-14.
constexpr double kSineSeries[] = {1.0,          -1.0 / 6,        1.0 / 120,       -1.0 / 5040,
                                  1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800};
constexpr double kCosineSeries[] = {1.0,         -1.0 / 2,       1.0 / 24,        -1.0 / 720,
                                    1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600, -1.0 / 87178291200};

template <int N> inline double polynomial(const double (&coefficients)[N], double x) noexcept
{
    double y = coefficients[N - 1];
    for (int i = N - 2; i >= 0; --i) {
        y = y * x + coefficients[i];
    }
    return y;
}

// sin and cos of a phase in 0..2pi to about 1e-14 without a libm call. Voices resynchronise their oscillator
// with it once per period, which at high pitches is every few samples.
inline SineCosine sineCosine(double phase) noexcept
{
    if (!(phase >= 0.0 && phase <= 7.0)) {
        // Only reached when a step exceeds a whole turn (pitches above the sample rate).
        return {std::sin(phase), std::cos(phase)};
    }
    // pi/2 in two parts, so that k times the high part is exact for k up to 4.
    constexpr double kHalfPiHigh = 1.57079632673412561417e+00;
    constexpr double kHalfPiLow = 6.07710050650619224932e-11;
    constexpr double kTwoOverPi = 0.63661977236758134308;
    const int k = static_cast<int>(phase * kTwoOverPi + 0.5);
    const double r = (phase - k * kHalfPiHigh) - k * kHalfPiLow;
    const double r2 = r * r;
    const double sinR = r * polynomial(kSineSeries, r2);
    const double cosR = polynomial(kCosineSeries, r2);
    const double* row = kQuadrant[k & 3];
    return {row[0] * sinR + row[1] * cosR, row[2] * sinR + row[3] * cosR};
}

} // namespace

void GuideSynth::setSampleRate(double newRate) noexcept
{
    // A rate that is not a positive number would turn every later sample into NaN or infinity; keep the old one.
    if (newRate > 0.0 && std::isfinite(newRate)) {
        rate = newRate;
        heldDecay = static_cast<float>(std::exp(-1.0 / (kDecaySeconds * newRate)));
        releaseDecay = static_cast<float>(std::exp(-1.0 / (kReleaseSeconds * newRate)));
    }
    silenceAll();
}

void GuideSynth::startVoice(int32_t pitch, int32_t channel, int32_t velocity) noexcept
{
    int chosen = -1;
    for (int i = 0; i < kGuideVoiceCount; ++i) {
        if (!voiceSlots[i].active) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        // All voices busy: the quietest one is the least missed.
        chosen = 0;
        for (int i = 1; i < kGuideVoiceCount; ++i) {
            if (voiceSlots[i].envelope < voiceSlots[chosen].envelope) {
                chosen = i;
            }
        }
    }

    GuideVoice& voice = voiceSlots[chosen];
    voice = GuideVoice{};
    voice.active = 1;
    voice.pitch = pitch;
    voice.channel = channel;
    voice.gain = static_cast<float>(velocity) / 127.0f;
    voice.envelope = 1.0f;
    voice.serial = ++allocations;
    voice.phaseStep = std::pow(2.0, (pitch - 69) / 12.0) * kTwoPiTimes440 / rate;
    voice.stepSine = std::sin(voice.phaseStep);
    voice.stepCosine = std::cos(voice.phaseStep);
}

void GuideSynth::releaseVoice(int32_t pitch, int32_t channel) noexcept
{
    // One note-off ends one note-on: the oldest held voice of the key.
    GuideVoice* oldest = nullptr;
    for (GuideVoice& voice : voiceSlots) {
        if (voice.active && !voice.released && voice.pitch == pitch && voice.channel == channel &&
            (oldest == nullptr || voice.serial < oldest->serial)) {
            oldest = &voice;
        }
    }
    if (oldest != nullptr) {
        oldest->released = 1;
    }
}

void GuideSynth::releaseAll() noexcept
{
    for (GuideVoice& voice : voiceSlots) {
        voice.released = 1;
    }
}

void GuideSynth::silenceAll() noexcept
{
    for (GuideVoice& voice : voiceSlots) {
        voice.active = 0;
    }
}

float GuideSynth::renderSample(GuideSound sound) noexcept
{
    const bool harmonics = sound != GuideSound::sine;
    const float heldFactor = sound == GuideSound::pluck ? heldDecay * heldDecay * heldDecay : heldDecay;

    float sum = 0.0f;
    for (GuideVoice& voice : voiceSlots) {
        if (!voice.active) {
            continue;
        }
        const double sine = voice.sine;
        const double cosine = voice.cosine;
        float s = static_cast<float>(sine);
        if (harmonics) {
            if (2.0 * voice.phaseStep < kHarmonicStepLimit) {
                const double second = 2.0 * sine * cosine;
                s = static_cast<float>(s + second * kSecondHarmonic);
            }
            if (3.0 * voice.phaseStep < kHarmonicStepLimit) {
                const double third = sine * (3.0 - 4.0 * sine * sine);
                s = static_cast<float>(s + third * kThirdHarmonic);
            }
        }
        // The envelope before this sample's decay, so a new voice starts at full level.
        const float contribution = s * voice.envelope * voice.gain * kVoiceLevel;

        voice.phase += voice.phaseStep;
        if (voice.phase > kTwoPi) {
            voice.phase -= kTwoPi;
            const SineCosine exact = sineCosine(voice.phase);
            voice.sine = exact.sine;
            voice.cosine = exact.cosine;
        } else {
            voice.sine = sine * voice.stepCosine + cosine * voice.stepSine;
            voice.cosine = cosine * voice.stepCosine - sine * voice.stepSine;
        }
        voice.envelope *= voice.released ? releaseDecay : heldFactor;
        if (voice.envelope < kSilenceLevel) {
            voice.active = 0;
        }
        sum += contribution;
    }
    // Soft saturation: many loud voices bend instead of clipping.
    return sum / (1.0f + 0.25f * std::fabs(sum));
}

} // namespace korvane
