#pragma once

#include "DistrhoPlugin.hpp"

#include "GuideSynth.hpp"
#include "PhrasePlayer.hpp"
#include "Recorder.hpp"
#include "Version.hpp"
#include "engine/Phrase.hpp"
#include "protocol/ParameterTable.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

START_NAMESPACE_DISTRHO

// Job status shown through the `status` parameter.
enum StatusCode : int32_t {
    kStatusIdle = 0,
    kStatusPhraseLoaded = 1,
    kStatusWorking = 2,
    kStatusProposalsReady = 3,
    kStatusExportPending = 4,
    kStatusExported = 5,
    kStatusFailed = 6,
};

constexpr uint32_t kStateCount = 8;

// How long after restored notes the proposals follow parameters that the host restores later.
constexpr std::chrono::seconds kRestoreWindow{5};

class KorvanePlugin : public Plugin {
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
    // Built under stateMutex; the editor pulls them through direct access.
    virtual std::string infoText() const;
    virtual std::string viewText() const;

    // Sets `play` to 0 and flags the change for reporting; never waits, any thread.
    void stopPlayback() noexcept;

    // The live editor's commands, called through direct access. Only these act (import, generate, export,
    // lock, restart): a host's setState is a restore, and restored texts are data that never write a file or
    // start anything the user did not ask for in this session.
    void editorSetState(const char* key, const char* value);

private:
    // Job worker (background thread). A job works on a copy of the inputs taken when it was picked.
    struct JobSnapshot {
        korvane::GenerationSettings settings;
        korvane::Phrase phrase;
        uint32_t revision = 0;
        uint32_t phraseRevision = 0;
        std::string sourcePath;
        std::string exportPath;
        int32_t exportSelection = 0;
        int32_t variation = 0;
    };
    enum class StateOrigin { hostRestore, editor };
    void applyState(const char* key, const char* value, StateOrigin origin);
    void jobWorkerLoop();
    void runJob(int job, const JobSnapshot& snapshot);
    JobSnapshot snapshotOnceSettled();
    bool importReady() const;
    void followRestoredParameters();
    void commitNewPhrase(korvane::Phrase newPhrase, uint32_t phraseRevisionAtStart);
    void runGenerate(const JobSnapshot& snapshot, bool recovering);
    void runExport(const JobSnapshot& snapshot);
    void publishProposals(korvane::ProposalSet* set);
    std::unique_ptr<korvane::ProposalSet> buildProposals(const korvane::Phrase& source,
                                                         const korvane::GenerationSettings& settings);
    korvane::GenerationSettings snapshotSettings() const;
    void setParameterFromPlugin(uint32_t index, float value) noexcept;

    // Audio thread.
    void reportChangedParameters() noexcept;
    korvane::ProposalSet* acquireProposals(uint64_t& sequence) noexcept;
    void handleMidiEvent(const MidiEvent& event) noexcept;
    void updateRecording() noexcept;
    void captureEvent(int32_t pitch, int32_t velocity, int32_t channel, bool noteOn) noexcept;
    void advanceCaptureClock() noexcept;
    void finishCapture() noexcept;

    std::atomic<uint64_t> changedParameters{0};
    std::atomic<float> parameterValues[korvane::kParamCount];
    std::atomic<bool> quitRequested{false};
    std::atomic<uint8_t> settingsDirty{1};
    std::atomic<uint32_t> settingsRevision{0};
    std::atomic<korvane::ProposalSet*> currentProposals{nullptr};
    std::atomic<korvane::ProposalSet*> proposalsInUse{nullptr};
    // Counts publications: the worker builds into retired sets, so an address alone can come back.
    std::atomic<uint64_t> proposalsSequence{0};
    std::vector<korvane::ProposalSet*> retiredProposals;
    // A retired set that nobody reads any more, kept by the worker to build the next one in.
    std::unique_ptr<korvane::ProposalSet> spareProposals;
    mutable std::mutex stateMutex;
    std::condition_variable workerWakeup;
    std::thread workerThread;

    // Guarded by stateMutex.
    korvane::Phrase phrase;
    std::string sourcePath;
    std::string statusMessage;
    std::string exportPath;
    std::set<uint32_t> lockedIds;
    uint8_t importRequested = 0;
    uint8_t generateRequested = 0;
    uint8_t exportRequested = 0;
    uint8_t recoverRequested = 0;
    int32_t exportSelection = 0;
    // Bumped whenever the source phrase is replaced; an import or a recording that started before is stale.
    uint32_t phraseRevision = 0;
    // Set by restored notes; the "source" that a host restores after them names the file those notes came
    // from and must not re-import it over the user's work.
    bool notesRestored = false;
    // An import raised by a restored "source" waits until the host's states have stopped arriving: LV2 hands
    // "source" over before "notes", and restored notes cancel it.
    bool importFromRestore = false;
    std::chrono::steady_clock::time_point lastRestoredStateAt{};
    // After restored notes the recover build follows the host's parameters for a while (see the worker).
    std::chrono::steady_clock::time_point restoreWindowEnd{};
    bool restoreFollowing = false;
    uint32_t recoveredRevision = 0;

    std::atomic<int32_t> statusCode{kStatusIdle};

    // Audio engine, owned by the audio thread.
    korvane::GuideSynth liveSynth;
    korvane::PhrasePlayer playback;
    const korvane::ProposalSet* lastPlayedSet = nullptr; // compared, never dereferenced
    uint64_t lastPlayedSequence = 0;
    int32_t lastPlayedVariation = -1;
    float smoothedLevel = korvane::kInitialLevel;
    std::atomic<float> restartRequested{-1.0f};

    // Recorder: the audio thread writes the capture, the worker reads it after taking finalizeRequested.
    bool capturing = false;
    double captureClock = 0.0;
    korvane::CapturedEvent captureBuffer[korvane::kCaptureCapacity];
    std::atomic<uint32_t> capturedCount{0};
    std::atomic<bool> captureLimitHit{false};
    std::atomic<double> capturedLength{0.0};
    double capturedTempo = 100.0;
    std::atomic<bool> finalizeRequested{false};
    std::atomic<bool> recordingPending{false};

    // Tests read the members that no framework call exposes.
    friend struct KorvanePluginProbe;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvanePlugin)
};

END_NAMESPACE_DISTRHO
