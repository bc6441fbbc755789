#pragma once

// The guide's sound: the live synthesiser played from the MIDI input, the chosen proposal played through the
// phrase player, and the level glide that mixes the two; the same notes as MIDI for the user's instrument, on
// our clock or the host's. Audio thread only (requestRestart excepted): no allocation, no locks, nothing that
// can throw.

#include "BlockClock.hpp"
#include "GuideSynth.hpp"
#include "MidiOutput.hpp"
#include "PhrasePlayer.hpp"
#include "engine/Phrase.hpp"

#include <atomic>
#include <cstdint>

namespace korvane {

// What one block plays, read from the parameters at its start.
struct EngineBlock {
    const ProposalSet* set = nullptr; // read only until the block ends
    uint64_t sequence = 0;            // the set's publication count
    int32_t variation = 0;            // the tab, 0..3
    bool playable = false;            // a phrase that may sound: a set, not bypassed, nothing pending
    BlockClock clock;                 // `playing`: playable and `play` on; `follow`: the `follow` switch
    GuideSound sound = GuideSound::piano;
    float levelDb = 0.0f;
    bool bypass = false;
    bool midiOut = false;
    bool restart = false; // a rewind asked for, taken before the parameters above were read
};

class AudioEngine {
public:
    // Also silences every voice: their phase steps belong to the old rate.
    void setSampleRate(double rate) noexcept;
    // As a freshly activated plugin: the phrase stopped at its start, whatever set comes next.
    void reset() noexcept;
    // Any thread: the next block plays the phrase from its start.
    void requestRestart() noexcept { restartRequested.store(true); }
    // Audio thread, before it reads "play": the editor stops the phrase before it asks for the rewind, so a
    // block that takes the rewind also sees the phrase stopped.
    bool takeRestartRequest() noexcept { return restartRequested.exchange(false); }

    // The live MIDI input, passed through to the MIDI output when it is on.
    void passThrough(uint32_t frame, const uint8_t* data, uint32_t size) noexcept
    {
        if (midiOutOn)
            midi.passThrough(frame, data, size);
    }
    void liveNoteOn(int32_t pitch, int32_t channel, int32_t velocity) noexcept
    {
        liveSynth.startVoice(pitch, channel, velocity);
    }
    void liveNoteOff(int32_t pitch, int32_t channel) noexcept { liveSynth.releaseVoice(pitch, channel); }
    void liveAllNotesOff() noexcept { liveSynth.releaseAll(); }

    void startBlock(const EngineBlock& block) noexcept;
    // The block's next output sample.
    float renderSample() noexcept;
    // After the block: the phrase ran to its end without looping and has stopped.
    bool ended() const noexcept { return playback.ended(); }
    // After the block: how far the phrase has played, in percent.
    float positionPercent() const noexcept;
    // This block plays on the host's transport.
    bool following() const noexcept { return followingHost; }
    // The block's MIDI out, in frame order; the owner sends it and clears it.
    MidiOutput& midiOutput() noexcept { return midi; }

    const GuideSynth& live() const noexcept { return liveSynth; }
    const PhrasePlayer& player() const noexcept { return playback; }
    float level() const noexcept { return smoothedLevel; }

private:
    GuideSynth liveSynth;
    PhrasePlayer playback;
    MidiOutput midi;
    bool midiOutOn = false;
    bool followingHost = false;
    // After a deactivation the notes that went out before it are ended with the next block.
    bool releaseOnNextBlock = false;
    const ProposalSet* lastPlayedSet = nullptr; // compared, never dereferenced
    uint64_t lastPlayedSequence = 0;
    int32_t lastPlayedVariation = -1;
    float smoothedLevel = kInitialLevel;
    std::atomic<bool> restartRequested{false};
    static_assert(std::atomic<bool>::is_always_lock_free, "the audio thread takes the request without a lock");

    // The current block's settings.
    bool hasSet = false;
    double lengthBeats = 0.0;
    float targetLevel = 1.0f;
    GuideSound sound = GuideSound::piano;
    bool bypass = false;
};

} // namespace korvane
