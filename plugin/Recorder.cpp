/*
 * Records timed note events into a fixed buffer and turns them into a phrase measured in beats.
 * begin resets the count, clock and limit flag; captureEvent stamps each event with the clock that
 * advanceCaptureClock moves on by one sample per call. finishCapture fixes the length, and
 * takePhrase then pairs the events and clears recordingPending, which has been set since begin.
 */
#include "Recorder.hpp"

#include "engine/UserError.hpp"

#include <algorithm>
#include <deque>
#include <map>

namespace korvane {

namespace {

struct HeldNote {
    double start; // seconds
    int32_t velocity;
};

void closeNote(Phrase& phrase, std::deque<HeldNote>& queue, int32_t key, double end)
{
    if (queue.empty())
        return; // a note-off without its note-on
    const HeldNote held = queue.front();
    queue.pop_front();
    // At 120 beats per minute this is 2, so a note held from 0.5 s to 1.0 s starts at beat 1 and
    // lasts 1 beat. The floor of 1/960 beat keeps a note that ends at once from having no length.
    const double beatsPerSecond = phrase.tempo / 60.0;
    PhraseNote note;
    note.start = held.start * beatsPerSecond;
    note.length = std::max((end - held.start) * beatsPerSecond, 1.0 / 960.0);
    // Undoes the key packing of phraseFromCapture: key 316 gives pitch 60 and channel 2.
    note.pitch = key & 127;
    note.velocity = held.velocity;
    note.channel = key / 128;
    // The id is the note's index in the phrase, so a dropped drum note uses up no number.
    note.id = static_cast<uint32_t>(phrase.notes.size());
    note.chord = 0;
    if (note.channel != 9) // the drum channel carries no melody
        phrase.notes.push_back(note);
}

} // namespace

Phrase phraseFromCapture(const CapturedEvent* events, uint32_t count, double capturedLength, double capturedTempo,
                         bool limitHit)
{
    Phrase phrase;
    phrase.tempo = capturedTempo;
    const uint32_t n = std::min(count, kCaptureCapacity);

    std::map<int32_t, std::deque<HeldNote>> held;
    for (uint32_t i = 0; i < n; ++i) {
        const CapturedEvent& event = events[i];
        const int32_t key = event.channel * 128 + event.pitch;
        if (event.noteOn)
            held[key].push_back({event.time, event.velocity});
        else
            closeNote(phrase, held[key], key, event.time);
    }
    for (auto& [key, queue] : held) {
        while (!queue.empty())
            closeNote(phrase, queue, key, capturedLength);
    }

    if (phrase.notes.empty())
        throw UserError(kRecordingEmpty);
    if (limitHit)
        phrase.notice = kNoticeRecordingLimited;
    return phrase;
}

void Recorder::begin(double tempo) noexcept
{
    capturedCount.exchange(0);
    captureLimitHit.exchange(false);
    captureClock = 0.0;
    capturedTempo = tempo;
    recordingPending.store(true);
    capturing = true;
}

void Recorder::captureEvent(int32_t pitch, int32_t velocity, int32_t channel, bool noteOn) noexcept
{
    const uint32_t n = capturedCount.load();
    // A full buffer drops this event and keeps those before it; the flag later becomes the
    // phrase's notice.
    if (n >= kCaptureCapacity) {
        captureLimitHit.store(true);
        return;
    }
    captureBuffer[n] = CapturedEvent{captureClock, pitch, velocity, channel, static_cast<uint8_t>(noteOn)};
    capturedCount.exchange(n + 1); // publishes the entry written above
}

bool Recorder::advanceCaptureClock(double sampleRate) noexcept
{
    captureClock += 1.0 / sampleRate;
    if (captureClock < kMaxCaptureSeconds)
        return false;
    captureLimitHit.exchange(true);
    finishCapture();
    return true;
}

void Recorder::finishCapture() noexcept
{
    capturedLength.exchange(captureClock);
    capturing = false;
}

Phrase Recorder::takePhrase()
{
    Phrase recorded;
    try {
        recorded = phraseFromCapture(captureBuffer, capturedCount.load(), capturedLength.load(), capturedTempo,
                                     captureLimitHit.load());
    } catch (...) {
        // Without this, a capture with no notes would leave conversionPending true, and no new
        // capture could begin.
        recordingPending.store(false);
        throw;
    }
    // The buffer has been read: a new capture may start.
    recordingPending.store(false);
    return recorded;
}

} // namespace korvane
