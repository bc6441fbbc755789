#include "PlaybackEvents.hpp"

#include <algorithm>

namespace korvane {

namespace {

bool earlier(const PlaybackEvent& a, const PlaybackEvent& b)
{
    return a.time < b.time;
}

void sortByTime(std::vector<PlaybackEvent>& events)
{
    // Proposals arrive ordered by start, so the note-ons (and often the note-offs) need no sort at all.
    if (!std::is_sorted(events.begin(), events.end(), earlier))
        std::stable_sort(events.begin(), events.end(), earlier);
}

} // namespace

std::vector<PlaybackEvent> buildPlaybackEvents(const Phrase& phrase)
{
    // Sorting the note-ons and the note-offs apart and merging them with note-offs first on equal time gives
    // the same list as one stable sort by (time, note-off first) of on, off, on, off, ...
    std::vector<PlaybackEvent> ons;
    std::vector<PlaybackEvent> offs;
    ons.reserve(phrase.notes.size());
    offs.reserve(phrase.notes.size());
    for (const PhraseNote& note : phrase.notes) {
        ons.push_back({note.start, note.pitch, note.velocity, note.channel, 1});
        offs.push_back({note.start + note.length, note.pitch, 0, note.channel, 0});
    }
    sortByTime(ons);
    sortByTime(offs);

    std::vector<PlaybackEvent> events;
    events.reserve(ons.size() + offs.size());
    auto on = ons.begin();
    auto off = offs.begin();
    while (on != ons.end() && off != offs.end()) {
        if (off->time <= on->time)
            events.push_back(*off++);
        else
            events.push_back(*on++);
    }
    events.insert(events.end(), off, offs.end());
    events.insert(events.end(), on, ons.end());
    return events;
}

} // namespace korvane
