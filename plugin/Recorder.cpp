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
    const double beatsPerSecond = phrase.tempo / 60.0;
    PhraseNote note;
    note.start = held.start * beatsPerSecond;
    note.length = std::max((end - held.start) * beatsPerSecond, 1.0 / 960.0);
    note.pitch = key & 127;
    note.velocity = held.velocity;
    note.channel = key / 128;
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

} // namespace korvane
