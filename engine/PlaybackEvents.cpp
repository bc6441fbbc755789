#include "PlaybackEvents.hpp"

#include "TimeOrder.hpp"

#include <algorithm>

namespace korvane {

namespace {
std::vector<uint32_t> identityOrder(size_t count)
{
    std::vector<uint32_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = static_cast<uint32_t>(i);
    return order;
}
} // namespace

std::vector<PlaybackEvent> buildPlaybackEvents(const Phrase& phrase)
{
    std::vector<PlaybackEvent> events;
    buildPlaybackEventsInto(phrase, events);
    return events;
}

void buildPlaybackEventsInto(const Phrase& phrase, std::vector<PlaybackEvent>& events)
{
    // The note-ons in stable start order merged with the note-offs in stable end order, note-offs first on equal
    // time: the same list as one stable sort by (time, note-off first) of on, off, on, off, ... Proposals come
    // ordered by start.
    const std::vector<PhraseNote>& notes = phrase.notes;
    const size_t count = notes.size();
    auto startOf = [&notes](size_t i) { return notes[i].start; };
    auto endOf = [&notes](size_t i) { return notes[i].start + notes[i].length; };

    bool startsOrdered = true;
    bool endsOrdered = true;
    for (size_t i = 1; i < count; ++i) {
        startsOrdered = startsOrdered && !(startOf(i) < startOf(i - 1));
        endsOrdered = endsOrdered && !(endOf(i) < endOf(i - 1));
    }
    // Identity orders when already sorted: proposals come ordered by start, so their note-ons need no sort.
    const std::vector<uint32_t> onOrder = startsOrdered ? identityOrder(count) : stableOrderByTime(count, startOf);
    const std::vector<uint32_t> offOrder = endsOrdered ? identityOrder(count) : stableOrderByTime(count, endOf);

    events.clear();
    events.reserve(count * 2);
    size_t on = 0;
    size_t off = 0;
    auto nextOn = [&] { return onOrder[on]; };
    auto nextOff = [&] { return offOrder[off]; };
    auto pushOn = [&] {
        const PhraseNote& note = notes[nextOn()];
        events.push_back({note.start, note.pitch, note.velocity, note.channel, 1});
        ++on;
    };
    auto pushOff = [&] {
        const size_t index = nextOff();
        const PhraseNote& note = notes[index];
        events.push_back({endOf(index), note.pitch, 0, note.channel, 0});
        ++off;
    };
    while (on < count && off < count) {
        if (endOf(nextOff()) <= startOf(nextOn()))
            pushOff();
        else
            pushOn();
    }
    while (off < count)
        pushOff();
    while (on < count)
        pushOn();
}

} // namespace korvane
