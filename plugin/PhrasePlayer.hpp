#pragma once

// One phrase of a proposal set played through its own guide synthesiser, sample by sample: the cursor over the
// phrase's events, the loop or the end after a short tail, the fade in and out, and the restart. The plugin's
// audio engine and `korvane render` both play through it, so a rendered WAV is the plugin's playback sample for
// sample. It runs on the audio thread: no allocation, no locks, nothing that can throw.

#include "BlockClock.hpp"
#include "GuideSynth.hpp"
#include "MidiOutput.hpp"
#include "engine/Phrase.hpp"

#include <cmath>
#include <cstdint>

namespace korvane {

// The phrase plays on for this tail before it loops or ends, so that its last note is heard.
constexpr double kTailBeats = 0.15;
// A fresh plugin instance starts its level glide here, whatever the `level` parameter says.
constexpr float kInitialLevel = 0.25f;

// What one block plays; the events must stay valid until the block is rendered.
struct PlaybackBlock {
    const PlaybackEvent* events = nullptr;
    uint64_t eventCount = 0;
    double lengthBeats = 0.0; // loop length; the phrase ends kTailBeats later
    BlockClock clock;         // `follow` set: the transport rolls with a finite position and tempo
};

class PhrasePlayer {
public:
    // Also silences every voice: their phase steps belong to the old rate.
    void setSampleRate(double rate) noexcept { playbackSynth.setSampleRate(rate); }
    // Back to the start of the phrase, every voice silenced: a new set or tab, a restart request, a loop.
    void restart() noexcept;
    // Back to the start, stopped and faded out, as a freshly activated plugin.
    void reset() noexcept;

    // Before anything else in a block: where the phrase's notes also go out (none: nowhere), from frame 0.
    void beginBlock(MidiOutput* midi) noexcept
    {
        midiOut = midi;
        frame = 0;
    }
    // At the start of every block, after any restart.
    void startBlock(const PlaybackBlock& block) noexcept;
    // The phrase's next sample with the fade applied; 0 once it has faded out.
    float renderSample(GuideSound sound) noexcept;
    void releaseAll() noexcept
    {
        playbackSynth.releaseAll();
        if (midiOut != nullptr)
            midiOut->releasePhrase(frame);
    }

    // The phrase ran to its end without looping during this block and has stopped.
    bool ended() const noexcept { return endedInBlock; }
    // Still sounding: playing, or fading out.
    bool audible() const noexcept { return sounding() || playGain > 0.0f; }
    // Beats from the phrase start.
    double position() const noexcept { return playPosition; }
    const GuideSynth& synth() const noexcept { return playbackSynth; }

private:
    bool sounding() const noexcept { return current.clock.follow ? followSounding : current.clock.playing; }
    void playEventsUpTo(double position) noexcept;
    void followHost() noexcept;
    // Silences the phrase and puts the cursor on the first event that this sample's span reaches.
    void seek(double position) noexcept;

    GuideSynth playbackSynth;
    MidiOutput* midiOut = nullptr;
    uint32_t frame = 0; // within the block
    bool followSounding = false;
    double followBase = 0.0; // following: the phrase position at the block's first frame, before any wrap
    double followLoop = 0.0; // following: one pass in the song, whole bars
    PlaybackBlock current;
    double beatsPerSample = 0.0;
    float fadeStep = 0.0f;
    double playPosition = 0.0;
    uint64_t nextEventIndex = 0;
    float playGain = 0.0f;
    bool wasPlaying = false;
    bool endedInBlock = false;
};

// The `level` parameter as a gain.
inline float levelGain(float levelDb) noexcept
{
    return std::pow(10.0f, 0.05f * levelDb);
}

// The listening level glides toward its target so that a change does not click.
inline void glideLevel(float& level, float target) noexcept
{
    level += (target - level) * 0.002f;
}

// One output sample: the live input and the faded phrase at the listening level, softly clipped.
inline float guideOutput(float level, float live, float played) noexcept
{
    return std::tanh(level * (live + played));
}

} // namespace korvane
