#pragma once

// What the audio thread captures while recording, and how the worker turns it into a phrase.

#include "engine/Phrase.hpp"

#include <cstdint>

namespace korvane {

// A capture holds at most this many note events and lasts at most kMaxCaptureSeconds.
constexpr uint32_t kCaptureCapacity = 8192;
constexpr double kMaxCaptureSeconds = 60.0;

struct CapturedEvent {
    double time = 0.0; // seconds since the capture started
    int32_t pitch = 0;
    int32_t velocity = 0; // the raw velocity byte for a note-off
    int32_t channel = 0;
    uint8_t noteOn = 0;
};

// Pairs note-ons with note-offs of the same channel and pitch in arrival order; notes still held end at
// capturedLength. Notes on the drum channel are dropped. Throws UserError when no note is left.
Phrase phraseFromCapture(const CapturedEvent* events, uint32_t count, double capturedLength, double capturedTempo,
                         bool limitHit);

} // namespace korvane
