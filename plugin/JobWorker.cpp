// Every slow job runs on the worker thread on private copies, and results are committed under stateMutex only
// if no generation input changed meanwhile.

#include "JobWorker.hpp"

#include "actions/TabExport.hpp"
#include "engine/KeyDetection.hpp"
#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiReader.hpp"
#include "platform/FileReplacing.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

namespace korvane {

namespace {

enum Job { kJobNone, kJobFinalize, kJobImport, kJobRecover, kJobGenerate, kJobExport };

} // namespace

JobWorker::JobWorker(JobWorkerHost& owner) : host(owner)
{
    workerThread = std::thread([this] { jobWorkerLoop(); });
}

JobWorker::~JobWorker()
{
    quitRequested.store(true);
    {
        // Taking the lock orders the flag before the worker's predicate check, so the wakeup is not lost.
        std::lock_guard<std::mutex> lock(stateMutex);
        workerWakeup.notify_all();
    }
    if (workerThread.joinable())
        workerThread.join();
    delete currentProposals.exchange(nullptr);
    for (ProposalSet* set : retiredProposals)
        delete set;
    retiredProposals.clear();
}

void JobWorker::beginState(StateOrigin origin)
{
    if (origin == StateOrigin::editor) {
        // The user acts now: what they change stays pending until GENERAR, not rebuilt as a restore.
        restoreFollowing = false;
        restoreWindowEnd = {};
    } else {
        lastRestoredStateAt = std::chrono::steady_clock::now();
    }
}

void JobWorker::endState(bool keepsRestoredNotes)
{
    // Only the "source" that directly follows restored notes belongs to the same restore.
    if (!keepsRestoredNotes)
        notesRestored = false;
    workerWakeup.notify_one();
}

bool JobWorker::requestImport(const std::string& path, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(origin);
    sourcePath = path;
    // Restored notes are the idea; the "source" restored with them only names the file they came from, and
    // reading it again would replace the idea, its key, scale and tempo with what the file holds today.
    // Without notes, a restored "source" is read once the restore is over.
    const bool raised = origin == StateOrigin::editor || !notesRestored;
    if (raised) {
        importRequested = !path.empty();
        importFromRestore = origin != StateOrigin::editor;
        // An empty path raises no job that would ever end the "working" status.
        if (importRequested)
            statusCode.store(kStatusWorking);
        settingsChanged();
    }
    endState(false);
    return raised;
}

void JobWorker::restoreNotes(Phrase restored)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::hostRestore);
    phrase = std::move(restored);
    ++phraseRevision;
    notesRestored = true;
    importRequested = 0;
    recoverRequested = 1;
    statusCode.store(kStatusWorking);
    settingsChanged();
    restoreWindowEnd = std::chrono::steady_clock::now() + kRestoreWindow;
    endState(true);
}

void JobWorker::setLocks(std::set<uint32_t> locks, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(origin);
    lockedIds = std::move(locks);
    if (origin == StateOrigin::hostRestore)
        recoverRequested = 1;
    settingsChanged();
    endState(false);
}

bool JobWorker::toggleLock(uint32_t id)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::editor);
    const bool known = id < phrase.notes.size();
    if (known) {
        if (!lockedIds.erase(id))
            lockedIds.insert(id);
        settingsChanged();
    }
    endState(false);
    return known;
}

void JobWorker::lockAll()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::editor);
    for (const PhraseNote& note : phrase.notes)
        lockedIds.insert(note.id);
    settingsChanged();
    endState(false);
}

void JobWorker::unlockAll()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::editor);
    lockedIds.clear();
    settingsChanged();
    endState(false);
}

void JobWorker::requestGenerate()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::editor);
    generateRequested = 1;
    statusCode.store(kStatusWorking);
    endState(false);
}

void JobWorker::requestExport(int32_t selection, std::string path)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(StateOrigin::editor);
    exportSelection = selection;
    exportPath = std::move(path);
    exportRequested = 1;
    statusCode.store(kStatusExportPending);
    endState(false);
}

void JobWorker::noteState(StateOrigin origin, bool keepsRestoredNotes)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(origin);
    endState(keepsRestoredNotes);
}

void JobWorker::fail(const std::string& message, StateOrigin origin)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    beginState(origin);
    statusMessage = message;
    statusCode.store(kStatusFailed);
}

std::string JobWorker::message() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return statusMessage;
}

Phrase JobWorker::idea() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return phrase;
}

std::set<uint32_t> JobWorker::locks() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return lockedIds;
}

std::string JobWorker::source() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return sourcePath;
}

ProposalSet JobWorker::publishedCopy() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    const ProposalSet* set = currentProposals.load();
    return set ? *set : ProposalSet{};
}

std::vector<uint8_t> JobWorker::exportBytes(int32_t tab, int32_t selection) const
{
    // Sets are published and retired under the lock, so the one read here stays while it is encoded.
    std::lock_guard<std::mutex> lock(stateMutex);
    return tabExportBytes(currentProposals.load(), settingsDirty.load() == 1, tab, host.parameterValue(kParamTempo),
                          selection);
}

bool JobWorker::requestsTaken() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return !importRequested && !generateRequested && !exportRequested && !recoverRequested && !finalizeRequested.load();
}

std::string JobWorker::notesText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return formatPhraseText(phrase);
}

std::string JobWorker::locksText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return formatLocksText(lockedIds);
}

std::string JobWorker::infoText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return formatInfoText(statusCode.load(), settingsDirty.load() != 0, phrase.notes.size(),
                          host.parameterValue(kParamPosition), host.parameterValue(kParamKey),
                          host.parameterValue(kParamScale), host.parameterValue(kParamTempo),
                          host.parameterValue(kParamRecord), host.parameterValue(kParamPlay), statusMessage);
}

std::string JobWorker::viewText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    const ProposalSet* set = currentProposals.load();
    const Phrase* shown = nullptr;
    if (set != nullptr) {
        const int32_t variation = static_cast<int32_t>(host.parameterValue(kParamVariation));
        shown = &set->phrases[static_cast<size_t>(std::min(std::max(variation, 0), kPhraseCount - 1))];
    }
    return formatViewText(phrase, lockedIds, shown);
}

const ProposalSet* JobWorker::acquireProposals(uint64_t& sequence) noexcept
{
    // Announce the set before using it; if the worker replaced it meanwhile, announce the new one instead.
    ProposalSet* set;
    do {
        sequence = proposalsSequence.load();
        set = currentProposals.load();
        proposalsInUse.exchange(set);
    } while (currentProposals.load() != set || proposalsSequence.load() != sequence);
    return set;
}

GenerationSettings JobWorker::snapshotSettings() const
{
    GenerationSettings settings;
    // The settings are the first parameters, by the table's own compile-time check.
    for (uint32_t i = 0; i < kSettingCount; ++i)
        settings.values[i] = host.parameterValue(i);
    settings.lockedIds = lockedIds;
    return settings;
}

void JobWorker::jobWorkerLoop()
{
    for (;;) {
        if (quitRequested.load())
            return;
        int job = kJobNone;
        JobSnapshot snapshot;
        {
            std::unique_lock<std::mutex> lock(stateMutex);
            // The poll picks up finalizeRequested, which the audio thread raises without notifying.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
            workerWakeup.wait_until(lock, deadline, [this] {
                return quitRequested.load() || importReady() || generateRequested || exportRequested ||
                       recoverRequested || finalizeRequested.load();
            });
            if (quitRequested.load())
                return;
            followRestoredParameters();
            if (finalizeRequested.exchange(false))
                job = kJobFinalize;
            else if (importReady())
                importRequested = 0, job = kJobImport;
            else if (generateRequested)
                // A generate builds from the newest inputs, so it also serves a waiting recover.
                generateRequested = 0, recoverRequested = 0, job = kJobGenerate;
            else if (recoverRequested)
                recoverRequested = 0, job = kJobRecover;
            else if (exportRequested)
                exportRequested = 0, job = kJobExport;
            if (job == kJobNone)
                continue;
            snapshot.settings = snapshotSettings();
            snapshot.phrase = phrase;
            snapshot.revision = settingsRevision.load();
            snapshot.phraseRevision = phraseRevision;
            snapshot.importFromRestore = importFromRestore;
            snapshot.sourcePath = sourcePath;
            snapshot.exportPath = exportPath;
            snapshot.exportSelection = exportSelection;
            snapshot.variation = static_cast<int32_t>(host.parameterValue(kParamVariation));
        }
        runJob(job, snapshot);
    }
}

void JobWorker::runJob(int job, const JobSnapshot& snapshot)
{
    try {
        switch (job) {
        case kJobFinalize:
            commitNewPhrase(host.takeRecording(), snapshot.phraseRevision, true);
            break;
        case kJobImport: {
            Phrase imported = parseMidiFile(readMidiFile(snapshot.sourcePath));
            imported.tempo = clampTempo(imported.tempo);
            // Reading the file that a project names restores that project; it does not modify it.
            commitNewPhrase(std::move(imported), snapshot.phraseRevision, !snapshot.importFromRestore);
            break;
        }
        case kJobRecover:
            runGenerate(snapshotOnceSettled(), true);
            break;
        case kJobGenerate:
            runGenerate(snapshot, false);
            break;
        case kJobExport:
            runExport(snapshot);
            break;
        default:
            break;
        }
    } catch (const UserError& error) {
        std::lock_guard<std::mutex> lock(stateMutex);
        statusMessage = error.what();
        statusCode.store(kStatusFailed);
    } catch (...) {
        // Nothing may reach the host from this thread.
        std::lock_guard<std::mutex> lock(stateMutex);
        statusMessage = kUnexpectedFailure;
        statusCode.store(kStatusFailed);
    }
}

bool JobWorker::importReady() const
{
    constexpr std::chrono::milliseconds kRestoreQuiet{100};
    return importRequested &&
           (!importFromRestore || std::chrono::steady_clock::now() - lastRestoredStateAt >= kRestoreQuiet);
}

void JobWorker::followRestoredParameters()
{
    // Some hosts hand the plugin its restored parameters only with the first audio blocks after the states,
    // well after the recover build. For a while after restored notes, a change of the settings that the
    // restored proposals were built from rebuilds them, so the project does not come back as "pending".
    if (!restoreFollowing)
        return;
    if (std::chrono::steady_clock::now() > restoreWindowEnd) {
        restoreFollowing = false;
        return;
    }
    if (settingsRevision.load() != recoveredRevision)
        recoverRequested = 1;
}

JobWorker::JobSnapshot JobWorker::snapshotOnceSettled()
{
    // A host restores a project one state and one parameter at a time, the parameters after the notes and
    // locks. Building before they have all arrived would leave proposals made from the wrong settings, so
    // wait until no generation input has changed for a moment (bounded, in case something keeps moving).
    std::unique_lock<std::mutex> lock(stateMutex);
    // A generate or an export that the user asks for meanwhile is not kept waiting: a generate replaces this
    // build, an export takes the proposals as they are.
    for (int round = 0; round < 20; ++round) {
        const uint32_t revision = settingsRevision.load();
        if (workerWakeup.wait_for(lock, std::chrono::milliseconds(60),
                                  [this] { return quitRequested.load() || generateRequested || exportRequested; }))
            break;
        if (settingsRevision.load() == revision)
            break;
    }
    JobSnapshot snapshot;
    snapshot.settings = snapshotSettings();
    snapshot.phrase = phrase;
    snapshot.revision = settingsRevision.load();
    return snapshot;
}

void JobWorker::commitNewPhrase(Phrase newPhrase, uint32_t phraseRevisionAtStart, bool userChange)
{
    const DetectedKey detected = detectKey(newPhrase);
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Only a newer idea replaces this one. A parameter that moved meanwhile (host automation writes one
        // every block) must not drop the user's import or recording: the proposals below are built from the
        // settings as they are now, under the lock.
        if (phraseRevision != phraseRevisionAtStart)
            return;
        phrase = std::move(newPhrase);
        ++phraseRevision;
        lockedIds.clear();
        restoreFollowing = false;
        restoreWindowEnd = {};
        host.setParameterFromPlugin(kParamKey, static_cast<float>(detected.key));
        host.setParameterFromPlugin(kParamScale, static_cast<float>(detected.scale));
        host.setParameterFromPlugin(kParamTempo, static_cast<float>(phrase.tempo));
        const GenerationSettings settings = snapshotSettings();
        statusMessage = kImportDone + phrase.notice;
        settingsDirty.store(1);
        statusCode.store(kStatusPhraseLoaded);
        if (userChange)
            host.savedStateChanged();
        // A failure here keeps the committed phrase and the previous proposals.
        publishProposals(buildProposals(phrase, settings).release());
    }
}

void JobWorker::runGenerate(const JobSnapshot& snapshot, bool recovering)
{
    const Phrase& source = snapshot.phrase;
    if (source.notes.empty()) {
        if (recovering)
            return;
        throw UserError(kNothingToGenerate);
    }
    std::unique_ptr<ProposalSet> built = buildProposals(source, snapshot.settings);

    std::lock_guard<std::mutex> lock(stateMutex);
    const bool overtaken = settingsRevision.load() != snapshot.revision;
    // A restore sets its parameters after the notes and locks, each one bumping the revision; rebuilding
    // from the newest inputs is what brings the project's proposals back. Outside a restore the build the
    // user asked for is published, still pending when an input moved meanwhile, so that a parameter that
    // keeps moving never holds the status at "working".
    if (overtaken && recovering && !generateRequested && std::chrono::steady_clock::now() <= restoreWindowEnd) {
        recoverRequested = 1;
        workerWakeup.notify_one();
        spareProposals = std::move(built);
        return;
    }
    publishProposals(built.release());
    settingsDirty.store(overtaken ? 1 : 0);
    statusCode.store(kStatusProposalsReady);
    if (recovering)
        restoreFollowing = std::chrono::steady_clock::now() <= restoreWindowEnd;
    recoveredRevision = snapshot.revision;
    statusMessage = recovering ? std::string(kRecoverDone) : kGenerateDone + source.notice;
}

void JobWorker::runExport(const JobSnapshot& snapshot)
{
    const std::vector<uint8_t> bytes = exportBytes(snapshot.variation, snapshot.exportSelection);
    if (isSameFile(snapshot.exportPath, snapshot.sourcePath))
        throw UserError(kExportWouldReplaceSource);
    writeFileReplacing(snapshot.exportPath, bytes);

    std::lock_guard<std::mutex> lock(stateMutex);
    statusMessage = kExportDone;
    statusCode.store(kStatusExported);
}

std::unique_ptr<ProposalSet> JobWorker::buildProposals(const Phrase& source, const GenerationSettings& settings)
{
    // A set the audio thread no longer reads lends its memory: building into pages already mapped costs a
    // fraction of building into fresh ones.
    std::unique_ptr<ProposalSet> set = spareProposals ? std::move(spareProposals) : std::make_unique<ProposalSet>();
    buildProposalSetInto(source, settings, *set);
    return set;
}

void JobWorker::publishProposals(ProposalSet* set)
{
    if (ProposalSet* previous = currentProposals.exchange(set))
        retiredProposals.push_back(previous);
    // After the exchange: a block that sees the old count with the new set still sees a new address.
    proposalsSequence.fetch_add(1);
    // A retired set that the audio thread is reading right now survives until a later publication.
    const ProposalSet* inUse = proposalsInUse.load();
    auto kept = std::remove_if(retiredProposals.begin(), retiredProposals.end(), [this, inUse](ProposalSet* retired) {
        if (retired == inUse)
            return false;
        if (spareProposals)
            delete retired;
        else
            spareProposals.reset(retired);
        return true;
    });
    retiredProposals.erase(kept, retiredProposals.end());
}

} // namespace korvane
