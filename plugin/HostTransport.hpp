#pragma once

// Following the host's transport: where the shown phrase is when the song is at a given beat. Plain functions
// of the host's position, so that a jump or a loop in the host lands where the song's bars say.

#include <cmath>

namespace korvane {

// What the host reports at a block's first frame, read by the plugin from its framework.
struct HostTransport {
    bool rolling = false;
    bool hasPosition = false; // bar, beat and tick valid
    double beats = 0.0;       // quarter notes (the phrase's beats) since the song's start, at the block's first frame
    double beatsPerMinute = 120.0;
    double beatsPerBar = 4.0; // the bar's length in quarter notes
};

// Hosts count bars in beats of the time signature's note value (eighths in 6/8) but give the tempo in quarter
// notes, as the phrase counts; the signature's beats are turned into quarter notes so both clocks agree.
inline double quarterNotesPerBeat(double beatType) noexcept
{
    return beatType > 0.0 && std::isfinite(beatType) ? 4.0 / beatType : 1.0;
}

// The host's bar, beat and tick (bar and beat counted from 1, in beats of the signature's note value) as
// quarter notes since the song's start.
inline double hostBeatsSinceStart(double bar, double beat, double tick, double ticksPerBeat, double beatsPerBar,
                                  double beatType) noexcept
{
    const double fraction = ticksPerBeat > 0.0 ? tick / ticksPerBeat : 0.0;
    return ((bar - 1.0) * beatsPerBar + (beat - 1.0) + fraction) * quarterNotesPerBeat(beatType);
}

// The length one pass of the phrase takes in the song: the phrase rounded up to whole bars, at least one bar.
inline double followLoopBeats(double lengthBeats, double beatsPerBar) noexcept
{
    if (!(beatsPerBar > 0.0) || !std::isfinite(beatsPerBar))
        beatsPerBar = 4.0;
    // A phrase a hair past a bar line is taken as ending on it: the times went through floating point.
    const double bars = std::ceil(lengthBeats / beatsPerBar - 1e-9);
    return (bars < 1.0 ? 1.0 : bars) * beatsPerBar;
}

// The phrase position at a host beat, or a negative value where the phrase is silent. Repeating, the phrase
// starts at the song's start and again every loopBeats, before the start too (a count-in lines up with the
// bars). Played once, it plays from the song's start for one pass and is silent before and after.
inline double followPosition(double hostBeats, double loopBeats, bool looping) noexcept
{
    if (!std::isfinite(hostBeats) || !(loopBeats > 0.0))
        return -1.0;
    if (!looping)
        return hostBeats >= 0.0 && hostBeats < loopBeats ? hostBeats : -1.0;
    const double position = hostBeats - std::floor(hostBeats / loopBeats) * loopBeats;
    return position < loopBeats ? position : 0.0;
}

} // namespace korvane
