#pragma once

#include "engine/Phrase.hpp"

#include <cstdint>

namespace korvane::test {

// A short A-minor idea at 120 BPM with a chord-free melody.
inline Phrase ideaInAMinor()
{
    Phrase phrase;
    phrase.tempo = 120.0;
    const int pitches[] = {57, 60, 64, 62, 60, 59, 57, 64, 69, 67, 65, 64};
    for (uint32_t i = 0; i < 12; ++i)
        phrase.notes.push_back({i * 0.5, 0.5, pitches[i], 90, 0, i, 0});
    return phrase;
}

} // namespace korvane::test
