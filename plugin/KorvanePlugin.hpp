#pragma once

#include "DistrhoPlugin.hpp"

#include "AudioEngine.hpp"
#include "JobWorker.hpp"
#include "ParameterStore.hpp"
#include "Recorder.hpp"
#include "Version.hpp"
#include "engine/Phrase.hpp"
#include "protocol/ParameterTable.hpp"

#include <cstdint>
#include <string>

START_NAMESPACE_DISTRHO

constexpr uint32_t kStateCount = 8;

class KorvanePlugin : public Plugin, private korvane::JobWorkerHost {
public:
    KorvanePlugin();
    ~KorvanePlugin() override;

protected:
    const char* getName() const override { return "Korvane Assistant"; }
    const char* getLabel() const override { return "KorvaneAssistant"; }
    const char* getDescription() const override
    {
        return "Korvane Assistant: local MIDI composition, note correction, rhythm, locked notes, chord "
               "suggestions and three variations.";
    }
    const char* getMaker() const override { return "Korvane"; }
    const char* getHomePage() const override { return "https://korvane.net/assistant"; }
    const char* getLicense() const override { return "Proprietary"; }
    uint32_t getVersion() const override
    {
        return d_version(korvane::kVersionMajor, korvane::kVersionMinor, korvane::kVersionPatch);
    }
    int64_t getUniqueId() const override { return d_cconst('K', 'r', 'v', 'a'); }

    void initParameter(uint32_t index, Parameter& parameter) override;
    void initProgramName(uint32_t index, String& programName) override;
    void initState(uint32_t index, State& state) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;
    void loadProgram(uint32_t index) override;

    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void run(const float** inputs, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
             uint32_t midiEventCount) override;
    void sampleRateChanged(double newSampleRate) override;

public:
    // Built under the job worker's lock; the editor pulls them through direct access.
    virtual std::string infoText() const;
    virtual std::string viewText() const;

    // Sets `play` to 0 and flags the change for reporting; never waits, any thread.
    void stopPlayback() noexcept;

    // The live editor's commands, called through direct access. Only these act (import, generate, export,
    // lock, restart): a host's setState is a restore, and restored texts are data that never write a file or
    // start anything the user did not ask for in this session.
    void editorSetState(const char* key, const char* value);

    // The job worker's results: status, message, idea, locks and the published set.
    const korvane::JobWorker& jobs() const { return worker; }

private:
    void applyState(const char* key, const char* value, korvane::StateOrigin origin);

    // What the job worker asks of its owner.
    float parameterValue(uint32_t index) const noexcept override { return parameterStore.value(index); }
    void setParameterFromPlugin(uint32_t index, float value) noexcept override;
    korvane::Phrase takeRecording() override;
    void savedStateChanged() noexcept override;

    // Audio thread.
    void reportChangedParameters() noexcept;
    void handleMidiEvent(const MidiEvent& event, uint32_t frame) noexcept;
    korvane::HostTransport hostTransport() const noexcept;
    void followHostTempo(double beatsPerMinute) noexcept;
    void sendMidi() noexcept;
    void updateRecording() noexcept;
    void advanceCaptureClock() noexcept;
    void finishCapture() noexcept;

    // Every parameter's value, and the changes the plugin made itself until the audio thread reports them.
    korvane::ParameterStore parameterStore;

    // Owned by the audio thread.
    korvane::AudioEngine engine;

    // The audio thread writes the capture; the worker converts it through takeRecording once told.
    korvane::Recorder recorder;

    // Declared last: its thread stops before the members above that it reads through the host interface.
    korvane::JobWorker worker{*this};

    // Tests read the members that no framework call exposes.
    friend struct KorvanePluginProbe;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvanePlugin)
};

END_NAMESPACE_DISTRHO
