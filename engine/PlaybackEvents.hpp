#pragma once

#include "Phrase.hpp"

#include <vector>

namespace korvane {

// A note-on and a note-off per note, ordered by time; at equal time every note-off comes first so that a note
// ending where the next one of its pitch begins is released before that one starts. Events that tie on both
// keep the order of the phrase's notes.
std::vector<PlaybackEvent> buildPlaybackEvents(const Phrase& phrase);
// The same into an existing list, keeping its memory.
void buildPlaybackEventsInto(const Phrase& phrase, std::vector<PlaybackEvent>& events);

} // namespace korvane
