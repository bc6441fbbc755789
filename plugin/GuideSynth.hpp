#pragma once

// The small additive synthesiser that sounds the MIDI input and the auditions. It runs on the audio thread:
// a fixed array of voices, no allocation, no locks, nothing that can throw.

#include <array>
#include <cstdint>

namespace korvane {

constexpr int kGuideVoiceCount = 64;

// The `sound` parameter's three timbres, by their parameter values.
enum class GuideSound : int32_t {
    piano = 0, // a sine with its second and third harmonics, slow decay
    pluck = 1, // the piano's partials, decaying three times as fast
    sine = 2,  // the plain sine, with the piano's decay
};

// The `sound` parameter as a timbre; a value outside the table plays the piano.
inline GuideSound guideSoundFromParameter(float value) noexcept
{
    switch (static_cast<int32_t>(value)) {
    case 1:
        return GuideSound::pluck;
    case 2:
        return GuideSound::sine;
    default:
        return GuideSound::piano;
    }
}

struct GuideVoice {
    uint8_t active = 0;   // the voice sounds and is rendered
    uint8_t released = 0; // the key is up; the envelope uses the release coefficient
    int32_t pitch = 0;
    int32_t channel = 0;
    uint32_t serial = 0;    // allocation number; smaller is older
    double phase = 0.0;     // radians, kept in 0..2pi
    double phaseStep = 0.0; // radians per sample
    float envelope = 0.0f;  // current amplitude factor
    float gain = 0.0f;      // velocity / 127
    // Oscillator cache: sin and cos of `phase`, advanced each sample by a rotation through `phaseStep` and
    // recomputed from `phase` at every wrap, so rounding cannot build up over a period. A rotation costs a
    // fraction of a sine evaluation, and the harmonics follow from sine and cosine by identities.
    double sine = 0.0;
    double cosine = 1.0;
    double stepSine = 0.0;
    double stepCosine = 1.0;
};

class GuideSynth {
public:
    // Also silences every voice: their phase steps belong to the old rate.
    void setSampleRate(double rate) noexcept;
    // Velocity 1..127 and pitch 0..127 are the caller's business.
    void startVoice(int32_t pitch, int32_t channel, int32_t velocity) noexcept;
    void releaseVoice(int32_t pitch, int32_t channel) noexcept;
    void releaseAll() noexcept;
    void silenceAll() noexcept;
    float renderSample(GuideSound sound) noexcept;

    const std::array<GuideVoice, kGuideVoiceCount>& voices() const noexcept { return voiceSlots; }
    double sampleRate() const noexcept { return rate; }
    // The held envelope's factor per sample, piano and sine.
    float decayCoefficient() const noexcept { return heldDecay; }
    // How many voices have been started, stolen ones included; a voice's serial is the count at its start.
    uint32_t allocationCounter() const noexcept { return allocations; }

private:
    std::array<GuideVoice, kGuideVoiceCount> voiceSlots{};
    double rate = 48000.0;
    float heldDecay = 0.99995f;
    float releaseDecay = 0.998f;
    uint32_t allocations = 0;
};

} // namespace korvane
