#pragma once

// Where one block of audio is in time. The audio engine reads it from the parameters and the host at the
// block's start and the phrase player plays by it, so both describe a block the same way.

#include "HostTransport.hpp"

namespace korvane {

struct BlockClock {
    double sampleRate = 48000.0;
    float tempo = 100.0f; // BPM, as the `tempo` parameter holds it
    bool playing = false; // the phrase should sound now, on our own clock
    bool looping = false;
    // On the host's transport: the position and the tempo come from `transport`; `playing` and `tempo` are
    // ignored. The engine is asked for it by the `follow` switch and tells the player only when the
    // transport rolls with a usable position.
    bool follow = false;
    HostTransport transport; // read only when following
};

} // namespace korvane
