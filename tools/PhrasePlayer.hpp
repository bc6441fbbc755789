#pragma once

// One phrase played once, sample by sample, the way the plugin's audio engine plays the shown phrase when
// `play` is switched on with `loop` off, `bypass` off and nothing arriving at the MIDI input.

#include "engine/Phrase.hpp"
#include "plugin/GuideSynth.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::cli {

struct PlaybackSettings {
    double sampleRate = 48000.0;
    float tempo = 100.0f;   // BPM, as the `tempo` parameter holds it
    float levelDb = -12.0f; // the `level` parameter
    int32_t sound = 0;      // the `sound` parameter
};

class PhrasePlayer {
public:
    // The events and loop length of one phrase of a proposal set; both must outlive the player.
    PhrasePlayer(const std::vector<PlaybackEvent>& events, double lengthBeats, const PlaybackSettings& settings);

    // Writes up to `frames` samples and returns how many it wrote; fewer only once the playback has ended and
    // faded out. The sample that the fade brings to silence is not written.
    size_t render(float* out, size_t frames);
    bool finished() const { return finished_; }

private:
    const std::vector<PlaybackEvent>& events_;
    const double endBeats_;
    const double beatsPerSample_;
    const float fadeStep_;
    const float targetLevel_;
    const int32_t sound_;

    GuideSynth synth_;
    double playPosition_ = 0.0;
    size_t nextEventIndex_ = 0;
    // A fresh plugin instance starts its level glide here, whatever the `level` parameter says.
    float smoothedLevel_ = 0.25f;
    float playGain_ = 0.0f;
    bool playing_ = true;
    bool finished_ = false;
};

} // namespace korvane::cli
