// The recorder's audio-thread steps: a fixed buffer, one bounds check and one store per event. The job worker
// converts the finished capture on its own thread.

#include "KorvanePlugin.hpp"

#include <algorithm>
#include <cmath>

START_NAMESPACE_DISTRHO

using namespace korvane;

void KorvanePlugin::updateRecording() noexcept
{
    bool captures = false;
    if (parameterValues[kParamRecord].load() > 0.5f && parameterValues[kParamBypass].load() < 0.5f) {
        if (capturing) {
            captures = true;
        } else if (recordingPending.load()) {
            // The previous capture is still being converted and its buffer must not be rewritten.
            if (parameterValues[kParamRecord].exchange(0.0f) != 0.0f)
                changedParameters.fetch_or(uint64_t{1} << kParamRecord);
        } else {
            capturedCount.exchange(0);
            captureLimitHit.exchange(false);
            captureClock = 0.0;
            const TimePosition& time = getTimePosition();
            // A host tempo that is not a number would carry into the recorded idea and its saved notes.
            if (time.bbt.valid && std::isfinite(time.bbt.beatsPerMinute)) {
                const float tempo = static_cast<float>(clampTempo(time.bbt.beatsPerMinute));
                if (parameterValues[kParamTempo].exchange(tempo) != tempo)
                    changedParameters.fetch_or(uint64_t{1} << kParamTempo);
            }
            capturedTempo = parameterValues[kParamTempo].load();
            recordingPending.store(true);
            captures = true;
        }
    } else if (capturing) {
        finishCapture();
    }
    capturing = captures;
}

void KorvanePlugin::finishCapture() noexcept
{
    capturedLength.exchange(captureClock);
    worker.finishRecording();
    capturing = false;
}

void KorvanePlugin::captureEvent(int32_t pitch, int32_t velocity, int32_t channel, bool noteOn) noexcept
{
    const uint32_t n = capturedCount.load();
    if (n >= kCaptureCapacity) {
        captureLimitHit.store(true);
        return;
    }
    captureBuffer[n] = CapturedEvent{captureClock, pitch, velocity, channel, static_cast<uint8_t>(noteOn)};
    capturedCount.exchange(n + 1); // publishes the entry written above
}

void KorvanePlugin::advanceCaptureClock() noexcept
{
    captureClock += 1.0 / getSampleRate();
    if (captureClock >= kMaxCaptureSeconds) {
        if (parameterValues[kParamRecord].exchange(0.0f) != 0.0f)
            changedParameters.fetch_or(uint64_t{1} << kParamRecord);
        captureLimitHit.exchange(true);
        finishCapture();
    }
}

Phrase KorvanePlugin::takeRecording()
{
    Phrase recorded;
    try {
        recorded = phraseFromCapture(captureBuffer, capturedCount.load(), capturedLength.load(), capturedTempo,
                                     captureLimitHit.load());
    } catch (...) {
        recordingPending.store(false);
        throw;
    }
    // The buffer has been read: a new capture may start.
    recordingPending.store(false);
    return recorded;
}

END_NAMESPACE_DISTRHO
