// Every slow job runs on the worker thread on private copies, and results are committed under stateMutex only
// if no generation input changed meanwhile.

#include "JobWorker.hpp"

#include "actions/Idea.hpp"
#include "actions/TabExport.hpp"
#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "platform/FileReplacing.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace korvane {

JobWorker::JobWorker(JobWorkerHost& owner, RestoreClock restoreClock) : host(owner), clock(std::move(restoreClock))
{
    workerThread = std::thread([this] { jobWorkerLoop(); });
}

JobWorker::~JobWorker()
{
    quitRequested.store(true);
    {
        // Taking the lock orders the flag before the worker's predicate check, so the wakeup is not lost.
        std::lock_guard<std::mutex> lock(session.stateMutex);
        workerWakeup.notify_all();
    }
    if (workerThread.joinable())
        workerThread.join();
}

void JobWorker::beginState(StateOrigin origin)
{
    restore.stateArrived(origin, clock());
}

void JobWorker::endState(bool keepsRestoredNotes)
{
    restore.stateDone(keepsRestoredNotes);
    workerWakeup.notify_one();
}

bool JobWorker::requestImport(const std::string& path, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(origin);
    session.sourcePath = path;
    // Without restored notes just before, a restored "source" is read once the restore is over.
    const bool raised = restore.sourceImports(origin);
    if (raised) {
        // An empty path raises no job that would ever end the "working" status.
        if (path.empty()) {
            queue.cancel(JobKind::import);
        } else {
            queue.request(JobKind::import);
            session.statusCode.store(kStatusWorking);
        }
        restore.importRaised(origin);
        session.settingsChanged();
    }
    endState(false);
    return raised;
}

void JobWorker::restoreNotes(Phrase restored)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(StateOrigin::hostRestore);
    session.phrase = std::move(restored);
    ++session.phraseRevision;
    restore.notesRestoredAt(clock());
    queue.cancel(JobKind::import);
    queue.request(JobKind::recover);
    session.statusCode.store(kStatusWorking);
    session.settingsChanged();
    endState(true);
}

void JobWorker::setLocks(std::set<uint32_t> locks, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(origin);
    session.lockedIds = std::move(locks);
    if (origin == StateOrigin::hostRestore)
        queue.request(JobKind::recover);
    session.settingsChanged();
    endState(false);
}

bool JobWorker::toggleLock(uint32_t id)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(StateOrigin::editor);
    const bool known = session.toggleLock(id);
    endState(false);
    return known;
}

bool JobWorker::lockAll()
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    // A restored idea may carry ids the saved locks cannot hold; locked, the project would not reopen.
    if (std::any_of(session.phrase.notes.begin(), session.phrase.notes.end(),
                    [](const PhraseNote& note) { return note.id > kMaxLockId; }))
        return false;
    beginState(StateOrigin::editor);
    session.lockAll();
    endState(false);
    return true;
}

void JobWorker::unlockAll()
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(StateOrigin::editor);
    session.lockedIds.clear();
    session.settingsChanged();
    endState(false);
}

void JobWorker::requestGenerate()
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(StateOrigin::editor);
    queue.request(JobKind::generate);
    session.statusCode.store(kStatusWorking);
    endState(false);
}

void JobWorker::requestExport(ExportSelection selection, std::string path)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(StateOrigin::editor);
    session.exportSelection = selection;
    session.exportPath = std::move(path);
    queue.request(JobKind::exportFile);
    session.statusCode.store(kStatusExportPending);
    endState(false);
}

void JobWorker::noteState(StateOrigin origin, bool keepsRestoredNotes)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(origin);
    endState(keepsRestoredNotes);
}

void JobWorker::fail(const std::string& message, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    beginState(origin);
    session.report(kStatusFailed, message);
}

std::string JobWorker::message() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return session.statusMessage;
}

Phrase JobWorker::idea() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return session.phrase;
}

std::set<uint32_t> JobWorker::locks() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return session.lockedIds;
}

std::string JobWorker::source() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return session.sourcePath;
}

ProposalSet JobWorker::publishedCopy() const
{
    // Sets are published and retired under the lock, so the one read here stays while it is copied.
    std::lock_guard<std::mutex> lock(session.stateMutex);
    const ProposalSet* set = exchange.published();
    return set ? *set : ProposalSet{};
}

std::vector<uint8_t> JobWorker::exportBytes(int32_t tab, ExportSelection selection) const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return tabExportBytes(exchange.published(), session.settingsDirty.load() == 1, tab,
                          host.parameterValue(kParamTempo), selection);
}

std::string JobWorker::notesText() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return formatPhraseText(session.phrase);
}

std::string JobWorker::locksText() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return formatLocksText(session.lockedIds);
}

PageStatus JobWorker::pageStatusLocked() const
{
    PageStatus status;
    status.statusCode = session.statusCode.load();
    status.settingsPending = session.settingsDirty.load() != 0;
    status.ideaNoteCount = session.phrase.notes.size();
    status.position = host.parameterValue(kParamPosition);
    status.key = host.parameterValue(kParamKey);
    status.scale = host.parameterValue(kParamScale);
    status.tempo = host.parameterValue(kParamTempo);
    status.record = host.parameterValue(kParamRecord);
    status.play = host.parameterValue(kParamPlay);
    status.message = session.statusMessage;
    return status;
}

PageStatus JobWorker::pageStatus() const
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    return pageStatusLocked();
}

EditorSnapshot JobWorker::editorSnapshot(const std::optional<PhraseRevisions>& held) const
{
    EditorSnapshot snapshot;
    std::lock_guard<std::mutex> lock(session.stateMutex);
    snapshot.status = pageStatusLocked();

    const ProposalSet* set = exchange.published();
    const int32_t variation = static_cast<int32_t>(host.parameterValue(kParamVariation));
    snapshot.revisions.idea = session.phraseRevision;
    snapshot.revisions.proposals = set != nullptr ? exchange.publishedSequence() : 0;
    snapshot.revisions.shownTab = std::min(std::max(variation, 0), kPhraseCount - 1);
    snapshot.lockedIds = session.lockedIds;
    if (!held || held->idea != snapshot.revisions.idea)
        snapshot.idea = session.phrase;
    if (!held || held->proposals != snapshot.revisions.proposals || held->shownTab != snapshot.revisions.shownTab)
        snapshot.shown = set != nullptr ? set->phrases[static_cast<size_t>(snapshot.revisions.shownTab)] : Phrase{};
    return snapshot;
}

GenerationSettings JobWorker::snapshotSettings() const
{
    GenerationSettings settings;
    // The settings are the first parameters, by the table's own compile-time check.
    for (uint32_t i = 0; i < kSettingCount; ++i)
        settings.values[i] = host.parameterValue(i);
    settings.lockedIds = session.lockedIds;
    return settings;
}

JobWorker::JobSnapshot JobWorker::takeSnapshot() const
{
    JobSnapshot snapshot;
    snapshot.settings = snapshotSettings();
    snapshot.phrase = session.phrase;
    snapshot.revision = session.settingsRevision.load();
    snapshot.phraseRevision = session.phraseRevision;
    snapshot.importFromRestore = restore.importIsRestore();
    snapshot.sourcePath = session.sourcePath;
    snapshot.exportPath = session.exportPath;
    snapshot.exportSelection = session.exportSelection;
    snapshot.variation = static_cast<int32_t>(host.parameterValue(kParamVariation));
    return snapshot;
}

void JobWorker::jobWorkerLoop()
{
    for (;;) {
        if (quitRequested.load())
            return;
        std::optional<JobKind> job;
        JobSnapshot snapshot;
        {
            std::unique_lock<std::mutex> lock(session.stateMutex);
            // The poll picks up a finished recording, which the audio thread raises without notifying.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            workerWakeup.wait_until(lock, deadline, [this] {
                return quitRequested.load() || queue.anyReady(restore.importReady(clock()));
            });
            if (quitRequested.load())
                return;
            const auto now = clock();
            if (restore.followRestoredParameters(session.settingsRevision.load(), now))
                queue.request(JobKind::recover);
            job = queue.take(restore.importReady(now));
            if (!job)
                continue;
            snapshot = takeSnapshot();
        }
        runJob(*job, snapshot);
    }
}

void JobWorker::runJob(JobKind job, const JobSnapshot& snapshot)
{
    try {
        switch (job) {
        case JobKind::finishRecording: {
            commitNewPhrase(bringIdeaIn(host.takeRecording()), snapshot.phraseRevision, true);
            break;
        }
        case JobKind::import: {
            // Reading the file that a project names restores that project; it does not modify it.
            commitNewPhrase(bringIdeaIn(snapshot.sourcePath, IdeaFormats::midiFile), snapshot.phraseRevision,
                            !snapshot.importFromRestore);
            break;
        }
        case JobKind::recover:
            runGenerate(snapshotOnceSettled(), true);
            break;
        case JobKind::generate:
            runGenerate(snapshot, false);
            break;
        case JobKind::exportFile:
            runExport(snapshot);
            break;
        }
    } catch (const UserError& error) {
        std::lock_guard<std::mutex> lock(session.stateMutex);
        session.report(kStatusFailed, error.what());
    } catch (...) {
        // Nothing may reach the host from this thread.
        std::lock_guard<std::mutex> lock(session.stateMutex);
        session.report(kStatusFailed, kUnexpectedFailure);
    }
}

JobWorker::JobSnapshot JobWorker::snapshotOnceSettled()
{
    // A host restores a project one state and one parameter at a time, the parameters after the notes and
    // locks. Building before they have all arrived would leave proposals made from the wrong settings, so
    // wait until no generation input has changed for a moment (bounded, in case something keeps moving).
    std::unique_lock<std::mutex> lock(session.stateMutex);
    // A generate or an export that the user asks for meanwhile is not kept waiting: a generate replaces this
    // build, an export takes the proposals as they are.
    for (int round = 0; round < 20; ++round) {
        const uint32_t revision = session.settingsRevision.load();
        if (workerWakeup.wait_for(lock, std::chrono::milliseconds(60), [this] {
                return quitRequested.load() || queue.requested(JobKind::generate) ||
                       queue.requested(JobKind::exportFile);
            }))
            break;
        if (session.settingsRevision.load() == revision)
            break;
    }
    return takeSnapshot();
}

void JobWorker::commitNewPhrase(IncomingIdea idea, uint32_t phraseRevisionAtStart, bool userChange)
{
    std::lock_guard<std::mutex> lock(session.stateMutex);
    // Only a newer idea replaces this one. A parameter that moved meanwhile (host automation writes one every
    // block) must not drop the user's import or recording: the proposals below are built from the settings as
    // they are now, under the lock.
    if (session.phraseRevision != phraseRevisionAtStart)
        return;
    session.replaceIdea(std::move(idea.phrase));
    restore.ideaReplaced();
    host.setParameterFromPlugin(kParamKey, static_cast<float>(idea.suggested.key));
    host.setParameterFromPlugin(kParamScale, static_cast<float>(idea.suggested.scale));
    host.setParameterFromPlugin(kParamTempo, static_cast<float>(session.phrase.tempo));
    const GenerationSettings settings = snapshotSettings();
    session.statusMessage = kImportDone + session.phrase.notice;
    session.settingsDirty.store(1);
    session.statusCode.store(kStatusPhraseLoaded);
    if (userChange)
        host.savedStateChanged();
    // A failure here keeps the committed phrase and the previous proposals.
    exchange.publishProposals(buildProposals(session.phrase, settings).release());
}

void JobWorker::runGenerate(const JobSnapshot& snapshot, bool recovering)
{
    const Phrase& source = snapshot.phrase;
    if (source.notes.empty()) {
        if (!recovering)
            throw UserError(kNothingToGenerate);
        // A project saved before any idea restores a notes text without notes: nothing to bring back, and the
        // "working" its restore set ends here unless another job is waiting.
        std::lock_guard<std::mutex> lock(session.stateMutex);
        if (session.statusCode.load() == kStatusWorking && queue.empty())
            session.statusCode.store(kStatusIdle);
        return;
    }
    std::unique_ptr<ProposalSet> built = buildProposals(source, snapshot.settings);

    std::lock_guard<std::mutex> lock(session.stateMutex);
    const auto now = clock();
    const bool overtaken = session.settingsRevision.load() != snapshot.revision;
    // A restore sets its parameters after the notes and locks, each one bumping the revision; rebuilding
    // from the newest inputs is what brings the project's proposals back. Outside a restore the build the
    // user asked for is published, still pending when an input moved meanwhile, so that a parameter that
    // keeps moving never holds the status at "working".
    if (overtaken && recovering && !queue.requested(JobKind::generate) && restore.windowOpen(now)) {
        queue.request(JobKind::recover);
        workerWakeup.notify_one();
        exchange.keepSpare(std::move(built));
        return;
    }
    exchange.publishProposals(built.release());
    if (overtaken) {
        session.settingsDirty.store(1);
    } else {
        // Cleared, then the revision looked at again: a setting moved from another thread without the lock
        // may land between the comparison above and here, and its mark follows its revision.
        session.settingsDirty.store(0);
        if (session.settingsRevision.load() != snapshot.revision)
            session.settingsDirty.store(1);
    }
    session.statusCode.store(kStatusProposalsReady);
    restore.published(snapshot.revision, recovering, now);
    session.statusMessage = recovering ? std::string(kRecoverDone) : kGenerateDone + source.notice;
}

std::unique_ptr<ProposalSet> JobWorker::buildProposals(const Phrase& source, const GenerationSettings& settings)
{
    // Only this thread writes to the exchange, so the spare is taken without the lock.
    std::unique_ptr<ProposalSet> set = exchange.takeSpare();
    buildProposalSetInto(source, settings, *set);
    return set;
}

void JobWorker::runExport(const JobSnapshot& snapshot)
{
    const std::vector<uint8_t> bytes = exportBytes(snapshot.variation, snapshot.exportSelection);
    if (isSameFile(snapshot.exportPath, snapshot.sourcePath))
        throw UserError(kExportWouldReplaceSource);
    writeFileReplacing(snapshot.exportPath, bytes);

    std::lock_guard<std::mutex> lock(session.stateMutex);
    session.report(kStatusExported, kExportDone);
}

} // namespace korvane
