#include "PhrasePlayer.hpp"

#include <algorithm>
#include <cmath>

namespace korvane::cli {

namespace {
// The phrase plays on for this tail before it ends, so that its last note is heard.
constexpr double kTailBeats = 0.15;
} // namespace

// Every expression keeps the audio engine's types and order of operations, so that the samples come out bit
// for bit as the plugin's.
PhrasePlayer::PhrasePlayer(const std::vector<PlaybackEvent>& events, double lengthBeats,
                           const PlaybackSettings& settings)
    : events_(events), endBeats_(lengthBeats + kTailBeats),
      beatsPerSample_(settings.tempo / (60.0 * settings.sampleRate)),
      fadeStep_(static_cast<float>(1.0 / (0.005 * settings.sampleRate))),
      targetLevel_(std::pow(10.0f, 0.05f * settings.levelDb)), sound_(settings.sound)
{
    synth_.setSampleRate(settings.sampleRate);
}

size_t PhrasePlayer::render(float* out, size_t frames)
{
    size_t written = 0;
    while (written < frames && !finished_) {
        if (playing_) {
            while (nextEventIndex_ < events_.size() && playPosition_ >= events_[nextEventIndex_].time) {
                const PlaybackEvent& event = events_[nextEventIndex_++];
                if (event.noteOn) {
                    if (event.pitch >= 0 && event.pitch <= 127 && event.velocity > 0)
                        synth_.startVoice(event.pitch, event.channel, event.velocity);
                } else {
                    synth_.releaseVoice(event.pitch, event.channel);
                }
            }
            playPosition_ += beatsPerSample_;
            if (playPosition_ >= endBeats_) {
                // The sounding notes are released; the fade below then takes the synth out within 5 ms.
                synth_.releaseAll();
                playing_ = false;
            }
        }

        const float fadeTarget = playing_ ? 1.0f : 0.0f;
        playGain_ += std::clamp(fadeTarget - playGain_, -fadeStep_, fadeStep_);
        smoothedLevel_ += (targetLevel_ - smoothedLevel_) * 0.002f;

        if (!playing_ && playGain_ <= 0.0f) {
            finished_ = true;
            break;
        }
        // Nothing plays into the live synth, which the plugin mixes in as well.
        const float live = 0.0f;
        const float played = synth_.renderSample(sound_);
        const float mix = smoothedLevel_ * (live + played * playGain_);
        out[written++] = std::tanh(mix);
    }
    return written;
}

} // namespace korvane::cli
