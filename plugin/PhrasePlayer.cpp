#include "PhrasePlayer.hpp"

#include "HostTransport.hpp"

#include <algorithm>

namespace korvane {

namespace {
// Host positions closer than this to where the phrase already is are taken as the same place: the host's
// ticks go through floating point. Beyond it, the host has jumped.
constexpr double kFollowToleranceBeats = 1e-3;
} // namespace

void PhrasePlayer::restart() noexcept
{
    playbackSynth.silenceAll();
    if (midiOut != nullptr)
        midiOut->releasePhrase(frame);
    playPosition = 0.0;
    nextEventIndex = 0;
}

void PhrasePlayer::reset() noexcept
{
    playPosition = 0.0;
    nextEventIndex = 0;
    wasPlaying = false;
    playGain = 0.0f;
    followSounding = false;
}

void PhrasePlayer::seek(double position) noexcept
{
    playbackSynth.silenceAll();
    if (midiOut != nullptr)
        midiOut->releasePhrase(frame);
    const PlaybackEvent* first = current.events;
    const PlaybackEvent* last = current.events + current.eventCount;
    // This sample stands for the span since the previous one: an event inside it plays now, as on our own clock.
    const double before = position - beatsPerSample;
    const PlaybackEvent* at = std::lower_bound(
        first, last, before, [](const PlaybackEvent& event, double time) { return event.time <= time; });
    nextEventIndex = static_cast<uint64_t>(at - first);
    playPosition = position;
}

void PhrasePlayer::startBlock(const PlaybackBlock& block) noexcept
{
    // Switching between the host's clock and our own starts over from the phrase start.
    if (block.clock.follow != current.clock.follow) {
        restart();
        followSounding = false;
    }
    current = block;
    endedInBlock = false;
    const BlockClock& clock = current.clock;
    if (clock.follow) {
        wasPlaying = false;
        const HostTransport& transport = clock.transport;
        followLoop = followLoopBeats(current.lengthBeats, transport.beatsPerBar);
        followBase = clock.looping ? followPosition(transport.beats, followLoop, true) : transport.beats;
        beatsPerSample = transport.beatsPerMinute / (60.0 * clock.sampleRate);
        fadeStep = static_cast<float>(1.0 / (0.005 * clock.sampleRate));
        return;
    }
    // Stopped, nothing the phrase started may go on sounding on the instrument.
    if (!clock.playing && midiOut != nullptr)
        midiOut->releasePhrase(frame);
    // Pressing play after a phrase ran to its end without looping starts it over.
    if (clock.playing && !wasPlaying && playPosition >= current.lengthBeats + kTailBeats)
        restart();
    wasPlaying = clock.playing;
    beatsPerSample = clock.tempo / (60.0 * clock.sampleRate);
    fadeStep = static_cast<float>(1.0 / (0.005 * clock.sampleRate));
}

void PhrasePlayer::playEventsUpTo(double position) noexcept
{
    while (nextEventIndex < current.eventCount && position >= current.events[nextEventIndex].time) {
        const PlaybackEvent& event = current.events[nextEventIndex++];
        if (event.noteOn) {
            if (event.pitch >= 0 && event.pitch <= 127 && event.velocity > 0) {
                playbackSynth.startVoice(event.pitch, event.channel, event.velocity);
                if (midiOut != nullptr)
                    midiOut->phraseNoteOn(frame, event.channel, event.pitch, event.velocity);
            }
        } else {
            playbackSynth.releaseVoice(event.pitch, event.channel);
            if (midiOut != nullptr)
                midiOut->phraseNoteOff(frame, event.channel, event.pitch);
        }
    }
}

void PhrasePlayer::followHost() noexcept
{
    const bool looping = current.clock.looping;
    // The rule is applied once a block; from there the song moves on by one sample's beats at a time.
    double position = followBase + static_cast<double>(frame) * beatsPerSample;
    if (looping && position >= followLoop)
        position = followPosition(current.clock.transport.beats + static_cast<double>(frame) * beatsPerSample,
                                  followLoop, true);
    // Played once, the phrase sounds from the song's start for one pass and ends after its tail.
    if (!looping && (position < 0.0 || position >= followLoop || position >= current.lengthBeats + kTailBeats))
        position = -1.0;
    if (position < 0.0) {
        if (followSounding) {
            playbackSynth.releaseAll();
            if (midiOut != nullptr)
                midiOut->releasePhrase(frame);
            followSounding = false;
        }
        return;
    }
    // A wrap, a jump back or a jump forward: the notes sounding end, and the phrase goes on from there.
    if (!followSounding || position < playPosition - kFollowToleranceBeats ||
        position > playPosition + beatsPerSample + kFollowToleranceBeats)
        seek(position);
    followSounding = true;
    playPosition = position;
    playEventsUpTo(position);
}

float PhrasePlayer::renderSample(GuideSound sound) noexcept
{
    if (current.clock.follow) {
        followHost();
    } else if (current.clock.playing) {
        playEventsUpTo(playPosition);
        playPosition += beatsPerSample;
        if (playPosition >= current.lengthBeats + kTailBeats) {
            if (current.clock.looping) {
                restart();
            } else {
                // The sounding notes are released; the fade then takes the synth out within 5 ms.
                wasPlaying = false;
                releaseAll();
                current.clock.playing = false;
                endedInBlock = true;
            }
        }
    }
    const float fadeTarget = sounding() ? 1.0f : 0.0f;
    playGain += std::clamp(fadeTarget - playGain, -fadeStep, fadeStep);
    ++frame;
    return audible() ? playbackSynth.renderSample(sound) * playGain : 0.0f;
}

} // namespace korvane
