// The eight text states: commands from the editor, and what the host saves and restores with a project.

#include "KorvanePlugin.hpp"

#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "protocol/ExportValue.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/PhraseText.hpp"

#include <cstring>

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {
String toString(const std::string& text)
{
    // The copy ends at the first NUL in the text, since only a C string is handed over.
    return String(text.c_str());
}
} // namespace

String KorvanePlugin::getState(const char* key) const
{
    if (std::strcmp(key, "info") == 0)
        return toString(infoText());
    if (std::strcmp(key, "view") == 0)
        return toString(viewText());
    if (std::strcmp(key, "source") == 0)
        return toString(worker.source());
    if (std::strcmp(key, "notes") == 0)
        return toString(worker.notesText());
    if (std::strcmp(key, "locks") == 0)
        return toString(worker.locksText());
    // "generate", "export" and "action" end up here like an unknown key: they are commands and
    // have no value to save.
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

// Both entry points lead here, and the origin decides what a key may do. Each state with a key and
// a value is passed to the worker: one that asks for nothing still goes to noteState, so the
// worker learns that it arrived, and one that throws a standard exception goes to fail.
void KorvanePlugin::applyState(const char* key, const char* value, StateOrigin origin)
{
    // Tested before the string_view is built, which needs a valid C string.
    if (key == nullptr || value == nullptr)
        return;
    const bool fromEditor = origin == StateOrigin::editor;
    const std::string_view text(value);
    // "notes", "info" and "view" do not end a restore that began with notes.
    const bool keepsRestoredNotes =
        std::strcmp(key, "notes") == 0 || std::strcmp(key, "info") == 0 || std::strcmp(key, "view") == 0;
    try {
        if (std::strcmp(key, "source") == 0) {
            // Playback stops only if the worker took the import up; otherwise it goes on.
            if (worker.requestImport(value, origin))
                stopPlayback();
        } else if (std::strcmp(key, "notes") == 0) {
            // Only a non-empty text from the host restores notes; from the editor, or when empty,
            // the state is just noted. Parsing comes before the worker call, so a text that throws
            // restores nothing.
            if (!fromEditor && !text.empty())
                worker.restoreNotes(parsePhraseText(text));
            else
                worker.noteState(origin, keepsRestoredNotes);
        } else if (std::strcmp(key, "locks") == 0) {
            // The text is parsed in full before setLocks runs, so an invalid one leaves the locks
            // as they were.
            worker.setLocks(parseLocksText(text), origin);
        } else if (!fromEditor) {
            // "generate", "export" and "action" are commands: restored, they are ignored whatever they hold.
            worker.noteState(origin, keepsRestoredNotes);
        } else if (std::strcmp(key, "generate") == 0) {
            worker.requestGenerate();
            stopPlayback();
        } else if (std::strcmp(key, "export") == 0) {
            // "1|/tmp/a.mid" asks for selection 1 and that path, while "1|" gives no request and
            // is only noted.
            if (std::optional<ExportValue> request = parseExportValue(text))
                worker.requestExport(request->selection, std::move(request->path));
            else
                worker.noteState(origin, keepsRestoredNotes);
        } else if (std::strcmp(key, "action") == 0) {
            if (text == "start") {
                restartRequested.exchange(0.0f);
                stopPlayback();
                worker.noteState(origin, keepsRestoredNotes);
            } else if (text == "unlock") {
                worker.unlockAll();
                stopPlayback();
            } else if (text.substr(0, 5) == "lock:") {
                // The prefix has matched, so substr(5) is within range even for a bare "lock:".
                // "lock:12" toggles note 12, and playback stops only when toggleLock returns true.
                // "lockall" has no colon and falls through to its own branch.
                const std::optional<uint32_t> id = readLockNumber(text.substr(5));
                if (!id)
                    worker.noteState(origin, keepsRestoredNotes);
                else if (worker.toggleLock(*id))
                    stopPlayback();
            } else if (text == "lockall") {
                worker.lockAll();
                stopPlayback();
            } else {
                worker.noteState(origin, keepsRestoredNotes);
            }
        } else {
            worker.noteState(origin, keepsRestoredNotes);
        }
    } catch (const UserError& error) {
        // A UserError is caught first because its sentence is meant for the user; other standard
        // exceptions are replaced by one fixed message.
        worker.fail(error.what(), origin);
    } catch (const std::exception&) {
        worker.fail(kUnexpectedFailure, origin);
    }
}

std::string KorvanePlugin::infoText() const
{
    return worker.infoText();
}

std::string KorvanePlugin::viewText() const
{
    return worker.viewText();
}

END_NAMESPACE_DISTRHO
