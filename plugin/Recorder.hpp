#pragma once

// What the audio thread captures while recording, and how the worker turns it into a phrase.

#include "engine/Phrase.hpp"

#include <atomic>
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

// One capture at a time. The audio thread writes it into a fixed buffer, one bounds check and one store per
// event; the job worker converts it once finished, and until then no new capture may rewrite the buffer.
class Recorder {
public:
    // Audio thread.
    bool isCapturing() const noexcept { return capturing; }
    // The previous capture is still waiting to be converted.
    bool conversionPending() const noexcept { return recordingPending.load(); }
    // Starts an empty capture at the given tempo; only while no conversion is pending.
    void begin(double tempo) noexcept;
    void captureEvent(int32_t pitch, int32_t velocity, int32_t channel, bool noteOn) noexcept;
    // One sample later; true when that reached the length limit and finished the capture.
    bool advanceCaptureClock(double sampleRate) noexcept;
    void finishCapture() noexcept;

    // Job worker, after the capture has finished: converts it and frees the buffer, even when that throws.
    Phrase takePhrase();
    uint32_t eventCount() const noexcept { return capturedCount.load(); }

private:
    bool capturing = false;
    double captureClock = 0.0;
    CapturedEvent captureBuffer[kCaptureCapacity];
    std::atomic<uint32_t> capturedCount{0};
    std::atomic<bool> captureLimitHit{false};
    std::atomic<double> capturedLength{0.0};
    double capturedTempo = 100.0;
    std::atomic<bool> recordingPending{false};
};

} // namespace korvane
