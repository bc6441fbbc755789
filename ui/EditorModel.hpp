#pragma once

// Everything the editor knows and decides, without a window: the mirrored parameters, the phrases and locks
// it shows, its pointer gestures and what they send to the plugin. The framework layer feeds it events in
// design units and carries out the effects it returns, in order.

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"
#include "protocol/EditorLink.hpp"
#include "protocol/ParameterTable.hpp"
#include "ui/Layout.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Who a button's release goes to: whoever its press went to. The drag of a phrase takes over the press that
// started it, and a press while the drag holds the pointer belongs to the drag too.
enum class PointerReceiver { editor, drag };

// Buttons the editor keeps apart; a higher one shares the last slot.
constexpr uint32_t kButtonSlots = 16;

enum class DialogKind { import, exportMidi };

struct EditorModel {
    EditorModel();

    std::array<float, kParamCount> paramValues;
    // What the last snapshot taken showed: a snapshot that brings the same leaves the editor's own changes alone.
    std::optional<PageStatus> lastStatus;
    std::optional<PhraseRevisions> heldRevisions; // the revisions of the phrases in the rolls
    std::string statusText = kInitialStatus;
    // Until the plugin has a status message of its own, its blank line leaves the opening text in place.
    bool pluginMessageSeen = false;
    bool rangeModeArmed = false;
    bool rangeDragging = false;
    int32_t dragParam = -1;
    ExportSelection exportSelection = kExportEverything;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    float rangeStartX = 0.0f;
    float rangeEndX = 0.0f;
    Phrase sourcePhrase;
    Phrase resultPhrase;
    std::set<uint32_t> lockedIds;
    // A press on a roll that may still become a drag of its phrase: on release without a drag, a press on a
    // note of the source roll locks or unlocks it.
    enum class RollPress { none, source, result };
    RollPress pressedRoll = RollPress::none;
    float pressX = 0.0f;
    float pressY = 0.0f;
    bool pressedOnNote = false;
    uint32_t pressedNoteId = 0;
    // The button whose press started the gesture held now (a value drag, the range band, a press on a roll);
    // only its release ends it.
    uint32_t gestureButton = 0;
    std::array<PointerReceiver, kButtonSlots> releaseReceivers{};
    std::optional<DialogKind> pendingDialog; // the dialog open now, or the last one until another opens
    // Where the next dialog opens: the user's music folder (set by the window) until a file is chosen, then the
    // folder of the last file chosen. Empty leaves it to the framework.
    std::string dialogFolder;
    int32_t idleCounter = 0;
    bool pendingChanges = true;
};

// A command for the plugin, sent through its EditorLink.
struct EditorCommand {
    enum class Kind { importIdea, generate, exportPhrase, setLocks, toggleLock, lockAll, unlockAll, restart };
    Kind kind = Kind::generate;
    std::string path;                              // of importIdea and exportPhrase
    ExportSelection selection = kExportEverything; // of exportPhrase
    std::set<uint32_t> lockedIds;                  // of setLocks
    uint32_t noteId = 0;                           // of toggleLock
};

// Calls the link's method for the command.
void sendCommand(EditorLink& link, const EditorCommand& command);

// One call the editor makes to the framework or the plugin.
struct EditorEffect {
    enum class Kind { beginEdit, setParameter, endEdit, command, openDialog, dragFile };
    Kind kind = Kind::command;
    uint32_t index = 0; // parameter of beginEdit, setParameter, endEdit
    float value = 0.0f; // value of setParameter
    EditorCommand command;
    DialogKind dialog = DialogKind::import;
    // Of openDialog, when not empty: the folder the dialog opens in and the file name it proposes.
    std::string dialogFolder;
    std::string dialogName;
    // Of dragFile: what the dragged file is called, and which tab's export in which selection it holds (the
    // idea's roll drags the original tab), and the button that holds the drag.
    std::string fileName;
    int32_t tab = 0;
    ExportSelection exportSelection = kExportEverything;
    uint32_t button = 0;
};

// How far, in design units along either axis, a pressed pointer moves before a press on a roll becomes a drag.
constexpr float kDragThreshold = 5.0f;

// What an event did: whether it was used (unused events go on to the framework), the calls to make, in order,
// and whether the page must be drawn again.
struct EditorResponse {
    bool handled = false;
    bool repaint = false;
    std::vector<EditorEffect> effects;
};

// Window pixels to design units, in single precision.
float designX(double windowX, unsigned windowWidth);
float designY(double windowY, unsigned windowHeight);

// Mouse buttons as the framework numbers them.
constexpr uint32_t kPrimaryButton = 1;
constexpr uint32_t kSecondaryButton = 2;
constexpr uint32_t kMiddleButton = 3;

// Where a press goes: to the drag while it holds the pointer (its button still down), else to the editor
// (pressPointer). The release of that button goes to the same receiver (routeRelease).
PointerReceiver routePress(EditorModel& model, uint32_t button, bool dragHoldsPointer);
PointerReceiver routeRelease(const EditorModel& model, uint32_t button);

// While a gesture is held, presses of other buttons are taken and ignored, and only the release of the button that
// started it ends it.
EditorResponse pressPointer(EditorModel& model, uint32_t button, float x, float y);
EditorResponse releasePointer(EditorModel& model, uint32_t button);
EditorResponse movePointer(EditorModel& model, float x, float y);
EditorResponse scrollPointer(EditorModel& model, float x, float y, float deltaY);

// Sets a parameter as a click does: clamped, made whole for whole-number parameters, stored and sent inside
// one begin/end bracket.
void commitParameter(EditorModel& model, uint32_t index, float value, EditorResponse& response);

// The note of the source phrase under a design point, topmost as drawn, or null.
const PhraseNote* noteHitTest(const EditorModel& model, float x, float y);

// Pitch range and beat span that both rolls share.
struct PitchRange {
    int32_t low;
    int32_t high;
};
PitchRange rollPitchRange(const Phrase& source, const Phrase& result);
double rollBeats(const Phrase& source, const Phrase& result);

// What the rolls' images show, kept to tell when they must be drawn again: the notes of both rolls, the locks,
// the range band while it is dragged and the window size. The playhead, knobs and texts are not part of it.
struct RollsShown {
    std::vector<PhraseNote> sourceNotes;
    std::vector<PhraseNote> resultNotes;
    std::set<uint32_t> lockedIds;
    bool rangeDragging = false;
    float rangeStartX = 0.0f;
    float rangeEndX = 0.0f;
    unsigned width = 0;
    unsigned height = 0;
    bool valid = false;
};
RollsShown rollsShownBy(const EditorModel& model, unsigned width, unsigned height);
bool showsSameRolls(const RollsShown& shown, const EditorModel& model, unsigned width, unsigned height);

// Counts an idle call; true on every third one, when the plugin is to be polled.
bool countIdleCall(EditorModel& model);

// Takes what the plugin's page shows now: the mirrored values, the pending flag and the status line when the
// status part changed since the last snapshot, the rolls and locks when a phrase revision or the locks did. A
// blank message before the plugin's first own one leaves the opening text. Returns whether the page must be drawn
// again (only when something changed).
bool takeSnapshot(EditorModel& model, const EditorSnapshot& snapshot);

// Whether a path ends in ".mid", in any letter case.
bool hasMidiEnding(std::string_view path);

// A dialog closed; answer is null when it was cancelled, else a path or, from a desktop portal, a URI. An answer
// that names no local file is refused with the dialog's sentence. A save path without ".mid" is not written: the
// save dialog opens again with the completed name, where it can still ask before replacing a file.
EditorResponse fileBrowserSelected(EditorModel& model, const char* answer);

// A parameter notification (an index of the parameter table; others are ignored) and a loaded program (index
// 0..3, the four styles). Each returns whether the page must be drawn again.
bool takeParameter(EditorModel& model, uint32_t index, float value);
bool takeProgram(EditorModel& model, uint32_t index);

// A button as the page shows it.
struct PageButton {
    std::string label;
    bool active = false;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
};
// Every button of the page, in drawing order: the header switches, the first row, the second row, the tabs and
// the transport row.
std::vector<PageButton> pageButtons(const EditorModel& model);

// Labels and lookups shared by drawing and tests.
bool isSwitchOn(float value);
// A name table index from a parameter value: truncated toward zero and kept within the table.
int nameIndex(float value, int count);
int buttonInRow(const ButtonSlot* row, int count, float x);

} // namespace korvane
