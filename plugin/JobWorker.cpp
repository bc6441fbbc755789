// The background thread: every slow job (reading and writing files, key detection, building proposals) runs
// here on private copies, and results are committed under stateMutex only if no generation input changed
// meanwhile.

#include "KorvanePlugin.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/ProposalGenerator.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {

enum Job { kJobNone, kJobFinalize, kJobImport, kJobRecover, kJobGenerate, kJobExport };

} // namespace

GenerationSettings KorvanePlugin::snapshotSettings() const
{
    GenerationSettings settings;
    // The settings are the first parameters, by the table's own compile-time check.
    for (uint32_t i = 0; i < kSettingCount; ++i)
        settings.values[i] = parameterValues[i].load();
    settings.lockedIds = lockedIds;
    return settings;
}

void KorvanePlugin::setParameterFromPlugin(uint32_t index, float value) noexcept
{
    if (parameterValues[index].exchange(value) != value)
        changedParameters.fetch_or(uint64_t{1} << index);
}

void KorvanePlugin::jobWorkerLoop()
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
            snapshot.sourcePath = sourcePath;
            snapshot.exportPath = exportPath;
            snapshot.exportSelection = exportSelection;
            snapshot.variation = static_cast<int32_t>(parameterValues[kParamVariation].load());
        }
        runJob(job, snapshot);
    }
}

void KorvanePlugin::runJob(int job, const JobSnapshot& snapshot)
{
    try {
        switch (job) {
        case kJobFinalize: {
            Phrase recorded;
            try {
                recorded = phraseFromCapture(captureBuffer, capturedCount.load(), capturedLength.load(), capturedTempo,
                                             captureLimitHit.load());
            } catch (...) {
                recordingPending.store(false);
                throw;
            }
            // The buffer has been read: a new capture may start.
            recordingPending.store(false);
            commitNewPhrase(std::move(recorded), snapshot.phraseRevision);
            break;
        }
        case kJobImport: {
            Phrase imported = parseMidiFile(readMidiFile(snapshot.sourcePath));
            imported.tempo = clampTempo(imported.tempo);
            commitNewPhrase(std::move(imported), snapshot.phraseRevision);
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

bool KorvanePlugin::importReady() const
{
    constexpr std::chrono::milliseconds kRestoreQuiet{100};
    return importRequested &&
           (!importFromRestore || std::chrono::steady_clock::now() - lastRestoredStateAt >= kRestoreQuiet);
}

void KorvanePlugin::followRestoredParameters()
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

KorvanePlugin::JobSnapshot KorvanePlugin::snapshotOnceSettled()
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

void KorvanePlugin::commitNewPhrase(Phrase newPhrase, uint32_t phraseRevisionAtStart)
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
        setParameterFromPlugin(kParamKey, static_cast<float>(detected.key));
        setParameterFromPlugin(kParamScale, static_cast<float>(detected.scale));
        setParameterFromPlugin(kParamTempo, static_cast<float>(phrase.tempo));
        const GenerationSettings settings = snapshotSettings();
        statusMessage = kImportDone + phrase.notice;
        settingsDirty.store(1);
        statusCode.store(kStatusPhraseLoaded);
        // A failure here keeps the committed phrase and the previous proposals.
        publishProposals(buildProposals(phrase, settings).release());
    }
}

void KorvanePlugin::runGenerate(const JobSnapshot& snapshot, bool recovering)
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

void KorvanePlugin::runExport(const JobSnapshot& snapshot)
{
    const int32_t variation = snapshot.variation;
    // Only this thread publishes, so the set cannot go away while it is read here.
    const ProposalSet* set = currentProposals.load();
    if (set == nullptr || (variation != 0 && settingsDirty.load() == 1))
        throw UserError(kExportNeedsFreshProposals);
    if (isSameFile(snapshot.exportPath, snapshot.sourcePath))
        throw UserError(kExportWouldReplaceSource);
    Phrase shown = set->phrases[static_cast<size_t>(std::clamp(variation, 0, kPhraseCount - 1))];
    shown.tempo = parameterValues[kParamTempo].load();
    writeFileReplacing(snapshot.exportPath, buildMidiFile(shown, snapshot.exportSelection));

    std::lock_guard<std::mutex> lock(stateMutex);
    statusMessage = kExportDone;
    statusCode.store(kStatusExported);
}

std::unique_ptr<ProposalSet> KorvanePlugin::buildProposals(const Phrase& source, const GenerationSettings& settings)
{
    // A set the audio thread no longer reads lends its memory: building into pages already mapped costs a
    // fraction of building into fresh ones.
    std::unique_ptr<ProposalSet> set = spareProposals ? std::move(spareProposals) : std::make_unique<ProposalSet>();
    buildProposalSetInto(source, settings, *set);
    return set;
}

void KorvanePlugin::publishProposals(ProposalSet* set)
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

END_NAMESPACE_DISTRHO
