#pragma once

// The background thread that runs every slow job (reading and writing files, key detection, building
// proposals) on private copies, and the session those jobs work on: the idea, its locks, its source file and
// the published proposal set. Requests come from the editor, restored states and the recorder; results are read by
// the audio engine (lock-free), the editor's snapshot and the host's saved states.

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"
#include "engine/ProposalGenerator.hpp"
#include "protocol/EditorLink.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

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

// How long after restored notes the proposals follow parameters that the host restores later.
constexpr std::chrono::seconds kRestoreWindow{5};

// What the worker needs from the plugin that owns it. Every call may come from the worker thread while the
// audio thread runs, so none of them may lock anything the audio thread uses.
class JobWorkerHost {
public:
    virtual float parameterValue(uint32_t index) const noexcept = 0;
    // Sets a parameter the plugin itself decides (key, scale, tempo) and reports it to the host.
    virtual void setParameterFromPlugin(uint32_t index, float value) noexcept = 0;
    // Converts the capture that the audio thread has finished, and frees its buffer for the next one even
    // when the conversion throws.
    virtual Phrase takeRecording() = 0;
    // The idea that a project saves was replaced by the user's import or recording: the host must mark its
    // project as modified. Never waits.
    virtual void savedStateChanged() noexcept = 0;

protected:
    ~JobWorkerHost() = default;
};

// Who set a state: a restoring host hands over data, the live editor gives commands.
enum class StateOrigin { hostRestore, editor };

class JobWorker {
public:
    explicit JobWorker(JobWorkerHost& host);
    ~JobWorker();
    JobWorker(const JobWorker&) = delete;
    JobWorker& operator=(const JobWorker&) = delete;

    // Requests. Each takes the lock once and wakes the thread; the result arrives through the status.
    // Sets the source file; an editor's path is read at once, a restored one once the restore has settled,
    // and not at all right after restored notes. Returns whether an import was raised (or cancelled).
    bool requestImport(const std::string& path, StateOrigin origin);
    void requestGenerate();
    void requestExport(ExportSelection selection, std::string path);
    // Restored notes replace the idea and its proposals are rebuilt once the host's parameters settle.
    void restoreNotes(Phrase restored);
    void setLocks(std::set<uint32_t> locks, StateOrigin origin);
    // Editor commands on the locks; false when nothing changed.
    bool toggleLock(uint32_t id);
    void lockAll();
    void unlockAll();
    // Any other state: a restored one delays a restored import, an editor's ends following a restore.
    void noteState(StateOrigin origin, bool keepsRestoredNotes);
    // A state that could not be applied.
    void fail(const std::string& message, StateOrigin origin);
    // Audio thread: the capture is complete. Never waits: the thread polls for it.
    void finishRecording() noexcept { finalizeRequested.exchange(true); }
    // Any thread: a generation setting changed, so the published proposals are pending.
    void settingsChanged() noexcept
    {
        settingsDirty.store(1);
        settingsRevision.fetch_add(1);
    }

    // Results.
    int32_t status() const noexcept { return statusCode.load(); }
    bool pending() const noexcept { return settingsDirty.load() != 0; }
    uint32_t revision() const noexcept { return settingsRevision.load(); }
    std::string message() const;
    Phrase idea() const;
    std::set<uint32_t> locks() const;
    std::string source() const;
    // The published set's address, compared and never read outside the worker's lock.
    const ProposalSet* published() const noexcept { return currentProposals.load(); }
    // A copy of the published set, safe while the worker publishes and retires sets.
    ProposalSet publishedCopy() const;
    // The bytes of a tab's export from the published set, as GUARDAR .MID writes them; any thread. Throws
    // UserError with the sentence to show.
    std::vector<uint8_t> exportBytes(int32_t tab, ExportSelection selection) const;
    // No request is waiting to be picked.
    bool requestsTaken() const;
    // What the editor's page and the "info" and "view" states show, in one piece; phrases of the held revisions
    // are not copied.
    EditorSnapshot editorSnapshot(const std::optional<PhraseRevisions>& held) const;
    std::string notesText() const;
    std::string locksText() const;

    // Audio thread: announces the set it reads until releaseProposals, so the worker keeps it alive.
    const ProposalSet* acquireProposals(uint64_t& sequence) noexcept;
    void releaseProposals() noexcept { proposalsInUse.exchange(nullptr); }

private:
    // A job works on a copy of the inputs taken when it was picked.
    struct JobSnapshot {
        GenerationSettings settings;
        Phrase phrase;
        uint32_t revision = 0;
        uint32_t phraseRevision = 0;
        bool importFromRestore = false;
        std::string sourcePath;
        std::string exportPath;
        ExportSelection exportSelection = kExportEverything;
        int32_t variation = 0;
    };
    void jobWorkerLoop();
    void runJob(int job, const JobSnapshot& snapshot);
    JobSnapshot snapshotOnceSettled();
    bool importReady() const;
    void followRestoredParameters();
    void beginState(StateOrigin origin);
    void endState(bool keepsRestoredNotes);
    // `userChange`: the user's import or recording, which the host must save, rather than a restore's import.
    void commitNewPhrase(Phrase newPhrase, uint32_t phraseRevisionAtStart, bool userChange);
    void runGenerate(const JobSnapshot& snapshot, bool recovering);
    void runExport(const JobSnapshot& snapshot);
    void publishProposals(ProposalSet* set);
    std::unique_ptr<ProposalSet> buildProposals(const Phrase& source, const GenerationSettings& settings);
    GenerationSettings snapshotSettings() const;

    JobWorkerHost& host;
    std::atomic<bool> quitRequested{false};
    std::atomic<uint8_t> settingsDirty{1};
    std::atomic<uint32_t> settingsRevision{0};
    std::atomic<int32_t> statusCode{kStatusIdle};
    std::atomic<bool> finalizeRequested{false};
    std::atomic<ProposalSet*> currentProposals{nullptr};
    std::atomic<ProposalSet*> proposalsInUse{nullptr};
    // Counts publications: the worker builds into retired sets, so an address alone can come back.
    std::atomic<uint64_t> proposalsSequence{0};
    std::vector<ProposalSet*> retiredProposals;
    // A retired set that nobody reads any more, kept by the worker to build the next one in.
    std::unique_ptr<ProposalSet> spareProposals;
    mutable std::mutex stateMutex;
    std::condition_variable workerWakeup;

    // Guarded by stateMutex.
    Phrase phrase;
    std::string sourcePath;
    std::string statusMessage;
    std::string exportPath;
    std::set<uint32_t> lockedIds;
    uint8_t importRequested = 0;
    uint8_t generateRequested = 0;
    uint8_t exportRequested = 0;
    uint8_t recoverRequested = 0;
    ExportSelection exportSelection = kExportEverything;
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

    // Started last, after every member it reads.
    std::thread workerThread;

    // Tests poke what no request can reach in a moment.
    friend struct JobWorkerProbe;
};

} // namespace korvane
