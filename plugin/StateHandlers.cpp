// The eight text states: commands from the editor, and what the host saves and restores with a project.

#include "KorvanePlugin.hpp"

#include "engine/UserError.hpp"
#include "protocol/ExportValue.hpp"
#include "protocol/InfoText.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <cstring>

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {
String toString(const std::string& text)
{
    return String(text.c_str());
}
} // namespace

String KorvanePlugin::getState(const char* key) const
{
    if (std::strcmp(key, "info") == 0)
        return toString(infoText());
    if (std::strcmp(key, "view") == 0)
        return toString(viewText());
    std::lock_guard<std::mutex> lock(stateMutex);
    if (std::strcmp(key, "source") == 0)
        return toString(sourcePath);
    if (std::strcmp(key, "notes") == 0)
        return toString(formatPhraseText(phrase));
    if (std::strcmp(key, "locks") == 0)
        return toString(formatLocksText(lockedIds));
    return String();
}

void KorvanePlugin::setState(const char* key, const char* value)
{
    applyState(key, value, StateOrigin::hostRestore);
}

void KorvanePlugin::editorSetState(const char* key, const char* value)
{
    applyState(key, value, StateOrigin::editor);
}

void KorvanePlugin::applyState(const char* key, const char* value, StateOrigin origin)
{
    if (key == nullptr || value == nullptr)
        return;
    const bool fromEditor = origin == StateOrigin::editor;
    std::lock_guard<std::mutex> lock(stateMutex);
    try {
        const std::string_view text(value);
        bool wake = true;
        if (fromEditor) {
            // The user acts now: what they change stays pending until GENERAR, not rebuilt as a restore.
            restoreFollowing = false;
            restoreWindowEnd = {};
        } else {
            lastRestoredStateAt = std::chrono::steady_clock::now();
        }
        if (std::strcmp(key, "source") == 0) {
            sourcePath = value;
            // Restored notes are the idea; the "source" restored with them only names the file they came from,
            // and reading it again would replace the idea, its key, scale and tempo with what the file holds
            // today. Without notes, a restored "source" is read once the restore is over.
            if (fromEditor || !notesRestored) {
                importRequested = !text.empty();
                importFromRestore = !fromEditor;
                // An empty path raises no job that would ever end the "working" status.
                if (importRequested)
                    statusCode.store(kStatusWorking);
                settingsDirty.store(1);
                settingsRevision.fetch_add(1);
                stopPlayback();
            }
        } else if (std::strcmp(key, "notes") == 0) {
            if (!fromEditor && !text.empty()) {
                Phrase restored = parsePhraseText(text);
                phrase = std::move(restored);
                ++phraseRevision;
                notesRestored = true;
                importRequested = 0;
                recoverRequested = 1;
                statusCode.store(kStatusWorking);
                settingsRevision.fetch_add(1);
                settingsDirty.store(1);
                restoreWindowEnd = std::chrono::steady_clock::now() + kRestoreWindow;
            }
        } else if (std::strcmp(key, "locks") == 0) {
            lockedIds = parseLocksText(text);
            if (!fromEditor)
                recoverRequested = 1;
            settingsRevision.fetch_add(1);
            settingsDirty.store(1);
        } else if (!fromEditor) {
            // "generate", "export" and "action" are commands: restored, they are ignored whatever they hold.
            wake = false;
        } else if (std::strcmp(key, "generate") == 0) {
            generateRequested = 1;
            statusCode.store(kStatusWorking);
            stopPlayback();
        } else if (std::strcmp(key, "export") == 0) {
            if (std::optional<ExportValue> request = parseExportValue(text)) {
                exportSelection = request->selection;
                exportPath = std::move(request->path);
                exportRequested = 1;
                statusCode.store(kStatusExportPending);
            } else {
                wake = false;
            }
        } else if (std::strcmp(key, "action") == 0) {
            if (text == "start") {
                restartRequested.exchange(0.0f);
                stopPlayback();
            } else if (text == "unlock") {
                lockedIds.clear();
                settingsRevision.fetch_add(1);
                settingsDirty.store(1);
                stopPlayback();
            } else if (text.substr(0, 5) == "lock:") {
                const std::optional<uint32_t> id = readLockNumber(text.substr(5));
                if (id && *id < phrase.notes.size()) {
                    if (!lockedIds.erase(*id))
                        lockedIds.insert(*id);
                    settingsRevision.fetch_add(1);
                    settingsDirty.store(1);
                    stopPlayback();
                }
            } else if (text == "lockall") {
                for (const PhraseNote& note : phrase.notes)
                    lockedIds.insert(note.id);
                settingsRevision.fetch_add(1);
                settingsDirty.store(1);
                stopPlayback();
            }
        }
        // Only the "source" that directly follows restored notes belongs to the same restore.
        if (std::strcmp(key, "notes") != 0 && std::strcmp(key, "info") != 0 && std::strcmp(key, "view") != 0)
            notesRestored = false;
        if (wake)
            workerWakeup.notify_one();
    } catch (const UserError& error) {
        statusMessage = error.what();
        statusCode.store(kStatusFailed);
    } catch (const std::exception&) {
        statusMessage = kUnexpectedFailure;
        statusCode.store(kStatusFailed);
    }
}

std::string KorvanePlugin::infoText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return formatInfoText(statusCode.load(), settingsDirty.load() != 0, phrase.notes.size(),
                          parameterValues[kParamPosition].load(), parameterValues[kParamKey].load(),
                          parameterValues[kParamScale].load(), parameterValues[kParamTempo].load(),
                          parameterValues[kParamRecord].load(), parameterValues[kParamPlay].load(), statusMessage);
}

std::string KorvanePlugin::viewText() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    const ProposalSet* set = currentProposals.load();
    const Phrase* shown = nullptr;
    if (set != nullptr) {
        const int32_t variation = static_cast<int32_t>(parameterValues[kParamVariation].load());
        shown = &set->phrases[static_cast<size_t>(std::min(std::max(variation, 0), kPhraseCount - 1))];
    }
    return formatViewText(phrase, lockedIds, shown);
}

END_NAMESPACE_DISTRHO
