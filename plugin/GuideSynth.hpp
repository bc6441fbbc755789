#pragma once

// The small additive synthesiser that sounds the MIDI input and the auditions. It runs on the audio thread:
// a fixed array of voices, no allocation, no locks, nothing that can throw.

#include <array>
#include <cstdint>

namespace korvane {

constexpr int kGuideVoiceCount = 64;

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
    // sound: 0 "Piano guia", 1 "Pluck", 2 "Seno suave".
    float renderSample(int32_t sound) noexcept;

    std::array<GuideVoice, kGuideVoiceCount> voices{};
    double sampleRate = 48000.0;
    float decayCoefficient = 0.99995f;
    float releaseCoefficient = 0.998f;
    uint32_t allocationCounter = 0;
};

} // namespace korvane
