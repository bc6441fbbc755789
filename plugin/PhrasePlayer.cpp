#include "PhrasePlayer.hpp"

#include <algorithm>

namespace korvane {

void PhrasePlayer::restart() noexcept
{
    playbackSynth.silenceAll();
    playPosition = 0.0;
    nextEventIndex = 0;
}

void PhrasePlayer::reset() noexcept
{
    playPosition = 0.0;
    nextEventIndex = 0;
    wasPlaying = false;
    playGain = 0.0f;
}

void PhrasePlayer::startBlock(const PlaybackBlock& block) noexcept
{
    current = block;
    endedInBlock = false;
    // Pressing play after a phrase ran to its end without looping starts it over.
    if (current.playing && !wasPlaying && playPosition >= current.lengthBeats + kTailBeats)
        restart();
    wasPlaying = current.playing;
    beatsPerSample = current.tempo / (60.0 * current.sampleRate);
    fadeStep = static_cast<float>(1.0 / (0.005 * current.sampleRate));
}

float PhrasePlayer::renderSample(int32_t sound) noexcept
{
    if (current.playing) {
        while (nextEventIndex < current.eventCount && playPosition >= current.events[nextEventIndex].time) {
            const PlaybackEvent& event = current.events[nextEventIndex++];
            if (event.noteOn) {
                if (event.pitch >= 0 && event.pitch <= 127 && event.velocity > 0)
                    playbackSynth.startVoice(event.pitch, event.channel, event.velocity);
            } else {
                playbackSynth.releaseVoice(event.pitch, event.channel);
            }
        }
        playPosition += beatsPerSample;
        if (playPosition >= current.lengthBeats + kTailBeats) {
            if (current.looping) {
                restart();
            } else {
                // The sounding notes are released; the fade then takes the synth out within 5 ms.
                wasPlaying = false;
                playbackSynth.releaseAll();
                current.playing = false;
                endedInBlock = true;
            }
        }
    }
    const float fadeTarget = current.playing ? 1.0f : 0.0f;
    playGain += std::clamp(fadeTarget - playGain, -fadeStep, fadeStep);
    return audible() ? playbackSynth.renderSample(sound) * playGain : 0.0f;
}

} // namespace korvane
