#include "AudioEngine.hpp"

#include <algorithm>
#include <cmath>

namespace korvane {

void AudioEngine::setSampleRate(double rate) noexcept
{
    liveSynth.setSampleRate(rate);
    playback.setSampleRate(rate);
}

void AudioEngine::reset() noexcept
{
    releaseOnNextBlock = true;
    playback.reset();
    lastPlayedSet = nullptr;
    lastPlayedVariation = -1;
}

void AudioEngine::startBlock(const EngineBlock& block) noexcept
{
    // No format lets a plugin send MIDI while it is inactive, so what sounded then is ended now.
    if (releaseOnNextBlock) {
        midi.releasePhrase(0);
        midi.releaseInput(0);
        releaseOnNextBlock = false;
    }
    // Switched off, the output still ends the notes it started.
    if (!block.midiOut) {
        midi.releasePhrase(0);
        midi.releaseInput(0);
    }
    midiOutOn = block.midiOut;
    playback.beginBlock(midiOutOn ? &midi : nullptr);
    const HostTransport& transport = block.clock.transport;
    followingHost = block.clock.follow && block.playable && transport.rolling && transport.hasPosition &&
                    std::isfinite(transport.beats) && std::isfinite(transport.beatsPerMinute) &&
                    transport.beatsPerMinute > 0.0;
    const ProposalSet* set = block.set;
    const int32_t variation = block.variation;
    // A new set or another tab plays from its start. The address alone is not enough: a set built into
    // retired memory can come back at the same one.
    if (set != lastPlayedSet || block.sequence != lastPlayedSequence || variation != lastPlayedVariation) {
        playback.restart();
        lastPlayedSet = set;
        lastPlayedSequence = block.sequence;
        lastPlayedVariation = variation;
    }
    if (block.restart)
        playback.restart();
    hasSet = set != nullptr;
    lengthBeats = hasSet ? set->lengthBeats[variation] : 0.0;
    PlaybackBlock played;
    played.events = hasSet ? set->events[variation].data() : nullptr;
    played.eventCount = hasSet ? set->events[variation].size() : 0;
    played.lengthBeats = lengthBeats;
    played.clock = block.clock;
    played.clock.follow = followingHost;
    if (followingHost)
        played.clock.playing = false;
    playback.startBlock(played);

    targetLevel = levelGain(block.levelDb);
    sound = block.sound;
    bypass = block.bypass;
}

float AudioEngine::renderSample() noexcept
{
    const float played = playback.renderSample(sound);
    glideLevel(smoothedLevel, targetLevel);
    const float live = liveSynth.renderSample(sound);
    if (bypass) {
        liveSynth.releaseAll();
        playback.releaseAll();
        return 0.0f;
    }
    return guideOutput(smoothedLevel, live, played);
}

float AudioEngine::positionPercent() const noexcept
{
    if (!hasSet)
        return 0.0f;
    return static_cast<float>(std::max(std::min(playback.position() / lengthBeats * 100.0, 100.0), 0.0));
}

} // namespace korvane
