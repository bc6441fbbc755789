// The real-time side. Nothing here allocates, locks or waits: it talks to the other threads through atomics
// only, and reads the published proposal set through the in-use handshake.

#include "KorvanePlugin.hpp"

#include <algorithm>
#include <cmath>

START_NAMESPACE_DISTRHO

using namespace korvane;

void KorvanePlugin::activate()
{
    stopPlayback();
    if (parameterValues[kParamRecord].exchange(0.0f) != 0.0f)
        changedParameters.fetch_or(uint64_t{1} << kParamRecord);
    // A capture running now is handed to the worker, so the notes played are kept and the worker's
    // conversion re-enables recording.
    if (recorder.isCapturing())
        finishCapture();
    liveSynth.setSampleRate(getSampleRate());
    playback.setSampleRate(getSampleRate());
    playback.reset();
    lastPlayedSet = nullptr;
    lastPlayedVariation = -1;
}

void KorvanePlugin::sampleRateChanged(double newSampleRate)
{
    liveSynth.setSampleRate(newSampleRate);
    playback.setSampleRate(newSampleRate);
}

void KorvanePlugin::reportChangedParameters() noexcept
{
    const uint64_t changed = changedParameters.exchange(0);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (changed & (uint64_t{1} << i))
            requestParameterValueChange(i, parameterValues[i].load());
    }
}

void KorvanePlugin::handleMidiEvent(const MidiEvent& event) noexcept
{
    if (event.size < 3)
        return;
    const uint8_t* data = event.size > MidiEvent::kDataSize ? event.dataExt : event.data;
    if (data == nullptr)
        return;
    const uint8_t status = data[0];
    const uint8_t kind = status & 0xF0;
    if (kind == 0xB0) {
        if (data[1] == 123 || data[1] == 120) // all notes off, all sound off
            liveSynth.releaseAll();
        return;
    }
    bool noteOn;
    if (kind == 0x90)
        noteOn = data[2] != 0;
    else if (kind == 0x80)
        noteOn = false;
    else
        return;
    if (data[1] >= 128 || data[2] >= 128)
        return;
    const int32_t pitch = data[1];
    const int32_t velocity = data[2];
    const int32_t channel = status & 0x0F;
    if (parameterValues[kParamBypass].load() < 0.5f) {
        if (noteOn)
            liveSynth.startVoice(pitch, channel, velocity);
        else
            liveSynth.releaseVoice(pitch, channel);
    }
    if (recorder.isCapturing())
        recorder.captureEvent(pitch, velocity, channel, noteOn);
}

void KorvanePlugin::updateRecording() noexcept
{
    if (parameterValues[kParamRecord].load() > 0.5f && parameterValues[kParamBypass].load() < 0.5f) {
        if (recorder.isCapturing())
            return;
        if (recorder.conversionPending()) {
            // The previous capture is still being converted and its buffer must not be rewritten.
            if (parameterValues[kParamRecord].exchange(0.0f) != 0.0f)
                changedParameters.fetch_or(uint64_t{1} << kParamRecord);
            return;
        }
        const TimePosition& time = getTimePosition();
        // A host tempo that is not a number would carry into the recorded idea and its saved notes.
        if (time.bbt.valid && std::isfinite(time.bbt.beatsPerMinute)) {
            const float tempo = static_cast<float>(clampTempo(time.bbt.beatsPerMinute));
            if (parameterValues[kParamTempo].exchange(tempo) != tempo)
                changedParameters.fetch_or(uint64_t{1} << kParamTempo);
        }
        recorder.begin(parameterValues[kParamTempo].load());
    } else if (recorder.isCapturing()) {
        finishCapture();
    }
}

void KorvanePlugin::finishCapture() noexcept
{
    recorder.finishCapture();
    worker.finishRecording();
}

void KorvanePlugin::advanceCaptureClock() noexcept
{
    if (recorder.advanceCaptureClock(getSampleRate())) {
        if (parameterValues[kParamRecord].exchange(0.0f) != 0.0f)
            changedParameters.fetch_or(uint64_t{1} << kParamRecord);
        worker.finishRecording();
    }
}

void KorvanePlugin::run(const float**, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
                        uint32_t midiEventCount)
{
    reportChangedParameters();
    uint64_t sequence = 0;
    const ProposalSet* set = worker.acquireProposals(sequence);
    const int32_t variation = std::clamp(static_cast<int32_t>(parameterValues[kParamVariation].load()), 0, 3);
    // Proposals never sound while the settings are pending; the source phrase does.
    PlaybackBlock block;
    block.playing = parameterValues[kParamPlay].load() > 0.5f && set != nullptr &&
                    parameterValues[kParamBypass].load() < 0.5f && (variation == 0 || !worker.pending());
    updateRecording();

    // A new set or another tab plays from its start. The address alone is not enough: a set built into
    // retired memory can come back at the same one.
    if (set != lastPlayedSet || sequence != lastPlayedSequence || variation != lastPlayedVariation) {
        playback.restart();
        lastPlayedSet = set;
        lastPlayedSequence = sequence;
        lastPlayedVariation = variation;
    }
    if (restartRequested.exchange(-1.0f) >= 0.0f)
        playback.restart();
    const double lengthBeats = set != nullptr ? set->lengthBeats[variation] : 0.0;
    block.lengthBeats = lengthBeats;
    block.events = set != nullptr ? set->events[variation].data() : nullptr;
    block.eventCount = set != nullptr ? set->events[variation].size() : 0;
    block.looping = parameterValues[kParamLoop].load() > 0.5f;
    block.tempo = parameterValues[kParamTempo].load();
    block.sampleRate = getSampleRate();
    playback.startBlock(block);

    const float targetLevel = levelGain(parameterValues[kParamLevel].load());
    const int32_t sound = static_cast<int32_t>(parameterValues[kParamSound].load());
    const bool bypass = parameterValues[kParamBypass].load() > 0.5f;
    float peak = 0.0f;
    uint32_t midiIndex = 0;

    for (uint32_t i = 0; i < frames; ++i) {
        while (midiIndex < midiEventCount && midiEvents[midiIndex].frame <= i)
            handleMidiEvent(midiEvents[midiIndex++]);
        if (recorder.isCapturing())
            advanceCaptureClock();

        const float played = playback.renderSample(sound);
        glideLevel(smoothedLevel, targetLevel);
        const float live = liveSynth.renderSample(sound);
        float out = 0.0f;
        if (bypass) {
            liveSynth.releaseAll();
            playback.releaseAll();
        } else {
            out = guideOutput(smoothedLevel, live, played);
        }
        outputs[0][i] = out;
        outputs[1][i] = out;
        peak = std::max(peak, std::fabs(out));
    }
    // A phrase played once has stopped at its end.
    if (playback.ended())
        stopPlayback();

    const float position =
        set != nullptr ? static_cast<float>(std::max(std::min(playback.position() / lengthBeats * 100.0, 100.0), 0.0))
                       : 0.0f;
    parameterValues[kParamPosition].store(position);
    parameterValues[kParamOutpeak].store(20.0f * std::log10(std::max(peak, kSilenceFloor)));
    worker.releaseProposals();
    reportChangedParameters();
}

END_NAMESPACE_DISTRHO
