#pragma once

#include "DistrhoPlugin.hpp"

#include "AudioEngine.hpp"
#include "JobWorker.hpp"
#include "ParameterStore.hpp"
#include "Recorder.hpp"
#include "Version.hpp"
#include "engine/Phrase.hpp"
#include "protocol/EditorLink.hpp"
#include "protocol/ParameterTable.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

START_NAMESPACE_DISTRHO

constexpr uint32_t kStateCount = 8;

class KorvanePlugin : public Plugin, public korvane::EditorLink, private korvane::JobWorkerHost {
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
    // The "info" and "view" states, each built from one snapshot of the page.
    virtual std::string infoText() const;
    virtual std::string viewText() const;

    // Sets `play` to 0 and flags the change for reporting; never waits, any thread.
    void stopPlayback() noexcept;

    // The live editor's commands. Only these act (import, generate, export, lock, restart): a host's setState is
    // a restore, and restored texts are data that never write a file or start anything the user did not ask for
    // in this session.
    void importIdea(const std::string& path) override;
    void generate() override;
    void exportPhrase(korvane::ExportSelection selection, const std::string& path) override;
    void setLocks(const std::set<uint32_t>& lockedIds) override;
    void toggleLock(uint32_t noteId) override;
    void lockAll() override;
    void unlockAll() override;
    void restart() override;
    void setParameterFromEditor(uint32_t index, float value) override;
    korvane::EditorSnapshot snapshot(const std::optional<korvane::PhraseRevisions>& held) const override;
    std::vector<uint8_t> exportBytes(int32_t tab, korvane::ExportSelection selection) const override;

    // The job worker's results: status, message, idea, locks and the published set.
    const korvane::JobWorker& jobs() const { return worker; }

private:
    void restoreState(const char* key, const char* value);
    // Runs an editor command; a failure shows its sentence instead of reaching the host.
    template <typename Command> void editorCommand(Command command);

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
