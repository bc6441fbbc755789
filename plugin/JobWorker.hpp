#pragma once

// The background thread that runs every slow job (reading and writing files, key detection, building
// proposals) on private copies of the session, and hands what it built to the audio engine through the
// proposal exchange. Requests come from the editor, restored states and the recorder; results are read by the
// audio engine (lock-free), the editor's snapshot and the host's saved states.

#include "JobQueue.hpp"
#include "JobSession.hpp"
#include "ProposalExchange.hpp"
#include "RestoreTiming.hpp"
#include "actions/Idea.hpp"
#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"
#include "engine/ProposalGenerator.hpp"
#include "protocol/EditorLink.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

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

class JobWorker {
public:
    // `clock` times the restore rules; tests give one they move by hand.
    explicit JobWorker(JobWorkerHost& host, RestoreClock clock = std::chrono::steady_clock::now);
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
    // False, and nothing locked, when a note's id is above what the saved locks hold.
    bool lockAll();
    void unlockAll();
    // Any other state: a restored one delays a restored import, an editor's ends following a restore.
    void noteState(StateOrigin origin, bool keepsRestoredNotes);
    // A state that could not be applied.
    void fail(const std::string& message, StateOrigin origin);
    // Audio thread: the capture is complete. Never waits: the thread polls for it.
    void finishRecording() noexcept { queue.request(JobKind::finishRecording); }
    // Any thread: a generation setting changed, so the published proposals are pending.
    void settingsChanged() noexcept { session.settingsChanged(); }

    // Results.
    int32_t status() const noexcept { return session.statusCode.load(); }
    bool pending() const noexcept { return session.settingsDirty.load() != 0; }
    uint32_t revision() const noexcept { return session.settingsRevision.load(); }
    std::string message() const;
    Phrase idea() const;
    std::set<uint32_t> locks() const;
    std::string source() const;
    // The published set's address, compared and never read outside the worker's lock.
    const ProposalSet* published() const noexcept { return exchange.published(); }
    // A copy of the published set, safe while the worker publishes and retires sets.
    ProposalSet publishedCopy() const;
    // The bytes of a tab's export from the published set, as GUARDAR .MID writes them; any thread. Throws
    // UserError with the sentence to show.
    std::vector<uint8_t> exportBytes(int32_t tab, ExportSelection selection) const;
    // No request is waiting to be picked. Lock-free, so it answers also while the worker's lock is held.
    bool requestsTaken() const noexcept { return queue.empty(); }
    // What the editor's page and the "info" and "view" states show, in one piece; phrases of the held revisions
    // are not copied.
    EditorSnapshot editorSnapshot(const std::optional<PhraseRevisions>& held) const;
    // The status part alone, for the "info" state.
    PageStatus pageStatus() const;
    std::string notesText() const;
    std::string locksText() const;

    // Audio thread: announces the set it reads until releaseProposals, so the worker keeps it alive.
    const ProposalSet* acquireProposals(uint64_t& sequence) noexcept { return exchange.acquireProposals(sequence); }
    void releaseProposals() noexcept { exchange.releaseProposals(); }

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
    void runJob(JobKind job, const JobSnapshot& snapshot);
    JobSnapshot takeSnapshot() const;
    PageStatus pageStatusLocked() const;
    JobSnapshot snapshotOnceSettled();
    void beginState(StateOrigin origin);
    void endState(bool keepsRestoredNotes);
    // `userChange`: the user's import or recording, which the host must save, rather than a restore's import.
    void commitNewPhrase(IncomingIdea idea, uint32_t phraseRevisionAtStart, bool userChange);
    void runGenerate(const JobSnapshot& snapshot, bool recovering);
    void runExport(const JobSnapshot& snapshot);
    std::unique_ptr<ProposalSet> buildProposals(const Phrase& source, const GenerationSettings& settings);
    GenerationSettings snapshotSettings() const;

    JobWorkerHost& host;
    const RestoreClock clock;
    std::atomic<bool> quitRequested{false};
    JobSession session;
    ProposalExchange exchange;
    JobQueue queue;
    // Guarded by the session's stateMutex.
    RestoreTiming restore;
    std::condition_variable workerWakeup;

    // Started last, after every member it reads.
    std::thread workerThread;

    // Tests poke what no request can reach in a moment.
    friend struct JobWorkerProbe;
};

} // namespace korvane
