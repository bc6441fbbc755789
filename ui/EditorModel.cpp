/*
 * Holds the editor's behaviour apart from its drawing: pointer events, dialog answers and plugin
 * snapshots change an EditorModel, and what has to happen outside it comes back as an ordered list
 * of effects in an EditorResponse. Edits show in the model at once, and takeSnapshot later brings
 * in what the plugin reports. A press starts at most one gesture, which movePointer continues and
 * releasePointer ends, so these share the model's gesture fields. Presses and button labels read
 * the same layout tables, which keeps what is drawn and what is hit in step.
 */
#include "ui/EditorModel.hpp"

#include "ui/DragFile.hpp"
#include "ui/FileDialogs.hpp"

#include "engine/Messages.hpp"
#include "engine/Scale.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace korvane {

namespace {

// sendValue treats each index up to this one as a generation setting, so the order of the
// parameters matters: one moved past the seed would no longer mark the proposals pending.
constexpr int32_t kLastGenerationSetting = kParamSeed;
constexpr float kKnobTravel = 180.0f; // design units of travel that sweep a knob's whole range
constexpr float kLevelDragStep = 0.2f;
constexpr float kTempoDragStep = 1.0f;
constexpr int32_t kVariantCount = 10000;

// Begin and end edits leave the value at 0; only setParameter carries one.
void addEdit(EditorResponse& response, EditorEffect::Kind kind, uint32_t index, float value = 0.0f)
{
    EditorEffect effect;
    effect.kind = kind;
    effect.index = index;
    effect.value = value;
    response.effects.push_back(std::move(effect));
}

// The reference points into the effects list, so the caller fills it in at once: appending another
// effect may move the element.
EditorCommand& addCommand(EditorResponse& response, EditorCommand::Kind kind)
{
    EditorEffect effect;
    effect.kind = EditorEffect::Kind::command;
    effect.command.kind = kind;
    response.effects.push_back(std::move(effect));
    return response.effects.back().command;
}

// The dialog is remembered in the model because its answer arrives later, in fileBrowserSelected,
// as a bare text that does not say which dialog it belongs to.
void openDialog(EditorModel& model, DialogKind dialog, EditorResponse& response)
{
    model.pendingDialog = dialog;
    EditorEffect effect;
    effect.kind = EditorEffect::Kind::openDialog;
    effect.dialog = dialog;
    effect.dialogFolder = model.dialogFolder;
    response.effects.push_back(std::move(effect));
}

// Clamped and rounded as the plugin does; a value that is not a number (only a host can push one) counts as
// the minimum, so every click still sends a value within range.
float settleValue(uint32_t index, float value)
{
    if (std::isnan(value))
        value = kParameters[index].minimum;
    return normalizeParameterValue(index, value);
}

// The editor's new value of a parameter it sends, settled, shown and sent. A generation setting that moves
// leaves the proposals pending; one left as it was (a reset at the default, a wheel at the end of the range)
// changes nothing in the plugin, whose unchanged status would then never clear the hint.
void sendValue(EditorModel& model, uint32_t index, float value, EditorResponse& response)
{
    // Settled before the comparison, so that the value tested is the one that would be stored and
    // not the raw input. The comparison in turn has to come before the store, which overwrites the
    // old value.
    value = settleValue(index, value);
    if (value != model.paramValues[index] && index <= static_cast<uint32_t>(kLastGenerationSetting))
        model.pendingChanges = true;
    model.paramValues[index] = value;
    addEdit(response, EditorEffect::Kind::setParameter, index, value);
    response.repaint = true;
}

// The value plus one, modulo n, as the floating-point remainder.
float nextInCycle(float value, int32_t n)
{
    // Key 11 gives fmod(12, 12) = 0 and starts over; key 3 gives 4.
    return std::fmod(value + 1.0f, static_cast<float>(n));
}

float toggled(float value)
{
    // Swaps 0 and 1. A value in between still changes sides for isSwitchOn: 0.3 becomes 0.7.
    return 1.0f - value;
}

// The editor sends every input parameter; outputs are the plugin's to write.
bool sentByEditor(uint32_t index)
{
    // The bound is tested first, which keeps the lookup inside the parameter table.
    return index < kParamCount && (kParameters[index].hints & kHintOutput) == 0;
}

bool withinRow(float y, float rowY)
{
    return y >= rowY && y <= rowY + kButtonHeight;
}

// The knobs share one centre height, so only the x centre comes from the table. Squared distances
// save the root; the rim itself is outside, and where two circles overlap the earlier entry wins.
const KnobSpec* knobAt(float x, float y)
{
    for (const KnobSpec& knob : kKnobTable) {
        const float dx = x - knob.centreX;
        const float dy = y - kKnobCentreY;
        if (dx * dx + dy * dy < kKnobHitRadiusSquared)
            return &knob;
    }
    return nullptr;
}

// Opens an edit that releasePointer closes with endEdit. The starting height and value are kept so
// that each move computes from them instead of adding up small steps.
void startValueDrag(EditorModel& model, int32_t index, float y, EditorResponse& response)
{
    model.dragParam = index;
    model.dragStartY = y;
    model.dragStartValue = model.paramValues[index];
    addEdit(response, EditorEffect::Kind::beginEdit, static_cast<uint32_t>(index));
}

// Value change for one design unit of vertical travel. A knob with a range of 0 to 1 moves by
// 1/180 a unit, so 90 units cover half of it; 10 units on the level button change it by 2.
float dragStep(int32_t index)
{
    if (index == kParamTempo)
        return kTempoDragStep;
    if (index == kParamLevel)
        return kLevelDragStep;
    return (kParameters[index].maximum - kParameters[index].minimum) / kKnobTravel;
}

// A press left or right of the header buttons returns false, and pressUnheld then reports it as
// not handled. A press in the gap between them counts for the button on its right.
bool pressHeaderRow(EditorModel& model, float x, EditorResponse& response)
{
    if (x < kHeaderRow[0].x || x > kHeaderRow[kHeaderRowCount - 1].x + kHeaderRow[kHeaderRowCount - 1].width)
        return false;
    const uint32_t index = buttonInRow(kHeaderRow, kHeaderRowCount, x) == kMidiOutButton ? kParamMidiOut : kParamFollow;
    commitParameter(model, index, toggled(model.paramValues[index]), response);
    return true;
}

// The default case is the last button, which is also what buttonInRow returns for a press beyond
// the end of the row.
void pressFirstRow(EditorModel& model, float x, EditorResponse& response)
{
    const auto& values = model.paramValues;
    switch (buttonInRow(kFirstRow, kFirstRowCount, x)) {
    case kImportButton:
        openDialog(model, DialogKind::import, response);
        break;
    case kRecordButton:
        commitParameter(model, kParamRecord, toggled(values[kParamRecord]), response);
        break;
    case kKeyButton:
        commitParameter(model, kParamKey, nextInCycle(values[kParamKey], 12), response);
        break;
    case kScaleButton:
        commitParameter(model, kParamScale, nextInCycle(values[kParamScale], 4), response);
        break;
    case kChordsButton:
        commitParameter(model, kParamChords, toggled(values[kParamChords]), response);
        break;
    default:
        // Generating always stops listening.
        addCommand(response, EditorCommand::Kind::generate);
        commitParameter(model, kParamPlay, 0.0f, response);
        break;
    }
}

// The height matters only for the tempo button, which starts a vertical drag; the others act on
// the press itself.
void pressSecondRow(EditorModel& model, float x, float y, EditorResponse& response)
{
    const auto& values = model.paramValues;
    switch (buttonInRow(kSecondRow, kSecondRowCount, x)) {
    case kStyleButton:
        commitParameter(model, kParamStyle, nextInCycle(values[kParamStyle], kProgramCount), response);
        break;
    case kTempoButton:
        startValueDrag(model, kParamTempo, y, response);
        response.repaint = true;
        break;
    case kSoundButton:
        commitParameter(model, kParamSound, nextInCycle(values[kParamSound], kSoundCount), response);
        break;
    case kVariantButton:
        commitParameter(model, kParamSeed, nextInCycle(values[kParamSeed], kVariantCount), response);
        break;
    case kRangeButton:
        // This only arms the mode. The next press on the source roll starts the band, and
        // finishRangeDrag disarms it again; a second press here cancels it.
        model.rangeModeArmed = !model.rangeModeArmed;
        response.repaint = true;
        break;
    default:
        addCommand(response, EditorCommand::Kind::unlockAll);
        // The shown locks go at once, without waiting for the plugin. If it still holds some at
        // the next poll, takeSnapshot brings them back.
        model.lockedIds.clear();
        model.pendingChanges = true;
        response.repaint = true;
        break;
    }
}

void pressSourceRoll(EditorModel& model, float x, float y)
{
    // An armed range takes precedence over clicking or dragging a note. Both ends start at the
    // press, so a release without movement gives a band of no width.
    if (model.rangeModeArmed) {
        model.rangeDragging = true;
        model.rangeStartX = x;
        model.rangeEndX = x;
        return;
    }
    // Whether this is a click on a note or a drag of the idea is known only when the pointer moves or goes up.
    const PhraseNote* note = noteHitTest(model, x, y);
    model.pressedRoll = EditorModel::RollPress::source;
    model.pressX = x;
    model.pressY = y;
    model.pressedOnNote = note != nullptr;
    // pressedOnNote tells whether the id counts; the 0 is a mere filler when no note was hit.
    model.pressedNoteId = note != nullptr ? note->id : 0;
}

void toggleLock(EditorModel& model, uint32_t id, EditorResponse& response)
{
    addCommand(response, EditorCommand::Kind::toggleLock).noteId = id;
    // erase returns how many ids it removed, so 0 means the note was unlocked and has to be
    // inserted instead.
    if (model.lockedIds.erase(id) == 0)
        model.lockedIds.insert(id);
    model.pendingChanges = true;
    response.repaint = true;
}

// Button numbers past the table share its last slot, so the index stays in range whatever number
// arrives.
size_t buttonSlot(uint32_t button)
{
    return std::min<size_t>(button, kButtonSlots - 1);
}

// Drags what GUARDAR .MID would write for the shown tab, or for the original tab from the idea's roll. The bytes
// come from the plugin's published proposals at the moment of the drag, refused as an export would be. The held
// button's release now belongs to the drag.
void startRollDrag(EditorModel& model, EditorResponse& response)
{
    // Read before the next line clears pressedRoll, since the source decides the phrase, the tab
    // and the file name.
    const bool fromSource = model.pressedRoll == EditorModel::RollPress::source;
    model.pressedRoll = EditorModel::RollPress::none;
    // With pressedRoll and gestureButton cleared the gesture is over, so a release that still
    // reached releasePointer would be ignored.
    const uint32_t button = std::exchange(model.gestureButton, 0u);
    model.releaseReceivers[buttonSlot(button)] = PointerReceiver::drag;
    // An empty phrase gives nothing to drag, but the gesture has ended and the release has been
    // rerouted all the same.
    if ((fromSource ? model.sourcePhrase : model.resultPhrase).notes.empty())
        return;
    const int32_t tab = fromSource ? 0 : nameIndex(model.paramValues[kParamVariation], kTabCount);
    EditorEffect effect;
    effect.kind = EditorEffect::Kind::dragFile;
    effect.fileName = dragFileName(fromSource, tab, model.paramValues[kParamTempo]);
    effect.tab = tab;
    effect.exportSelection = model.exportSelection;
    effect.button = button;
    response.effects.push_back(std::move(effect));
}

// The model is in at most one of these three states, because pressPointer starts nothing while one
// holds. A new kind of gesture has to be added here and to the branches in movePointer and
// releasePointer.
bool gestureHeld(const EditorModel& model)
{
    return model.dragParam >= 0 || model.rangeDragging || model.pressedRoll != EditorModel::RollPress::none;
}

void pressTabRow(EditorModel& model, float x, EditorResponse& response)
{
    // Truncated toward zero, so a press just left of the first tab still selects it.
    const float slot = (x - kTabLeft) / kTabPitch;
    // The bounds are tested on the unrounded slot: -0.4 becomes tab 0 and 1.9 becomes tab 1,
    // whether it falls on that tab or in the gap after it, while a slot equal to kTabCount is
    // refused.
    if (slot > -1.0f && slot < static_cast<float>(kTabCount))
        commitParameter(model, kParamVariation, static_cast<float>(static_cast<int>(slot)), response);
}

void pressTransportRow(EditorModel& model, float x, float y, EditorResponse& response)
{
    const auto& values = model.paramValues;
    switch (buttonInRow(kTransportRow, kTransportRowCount, x)) {
    case kListenButton:
        commitParameter(model, kParamPlay, toggled(values[kParamPlay]), response);
        break;
    case kStartButton:
        addCommand(response, EditorCommand::Kind::restart);
        break;
    case kLoopButton:
        commitParameter(model, kParamLoop, toggled(values[kParamLoop]), response);
        break;
    case kSelectionButton:
        // The selection is no plugin parameter: it lives in the model, and reaches the outside
        // with an export command or a dragFile effect.
        model.exportSelection = static_cast<ExportSelection>((model.exportSelection + 1) % kExportSelectionCount);
        response.repaint = true;
        break;
    case kSaveButton:
        openDialog(model, DialogKind::exportMidi, response);
        break;
    case kLevelButton:
        startValueDrag(model, kParamLevel, y, response);
        break;
    default:
        commitParameter(model, kParamBypass, toggled(values[kParamBypass]), response);
        break;
    }
}

// Turns the band into locks. Positions become beats by the inverse of the mapping in noteHitTest:
// halfway across a roll of 8 beats is beat 4. The band may have been drawn in either direction,
// hence the minimum and maximum.
void finishRangeDrag(EditorModel& model, EditorResponse& response)
{
    model.rangeDragging = false;
    const double a = std::min(model.rangeStartX, model.rangeEndX);
    const double b = std::max(model.rangeStartX, model.rangeEndX);
    if (!model.sourcePhrase.notes.empty()) {
        const double beats = rollBeats(model.sourcePhrase, model.resultPhrase);
        const double t0 = (a - kRollLeft) / kRollWidth * beats;
        const double t1 = (b - kRollLeft) / kRollWidth * beats;
        for (const PhraseNote& note : model.sourcePhrase.notes) {
            // Both comparisons are strict, so a note that merely touches the band stays out: one
            // from beat 2 to 4 is not locked by a band from 4 to 6. A band of no width at beat 3
            // does lock it.
            if (note.start < t1 && note.start + note.length > t0)
                model.lockedIds.insert(note.id);
        }
    }
    // The whole set is sent, earlier locks included, because a band adds locks and removes none.
    // It goes out even when the phrase is empty.
    addCommand(response, EditorCommand::Kind::setLocks).lockedIds = model.lockedIds;
    model.pendingChanges = true;
    model.rangeModeArmed = false;
    response.repaint = true;
}

// A press with no gesture held.
EditorResponse pressUnheld(EditorModel& model, uint32_t button, float x, float y)
{
    EditorResponse response;
    // Knobs are tested before the rows and rolls, and they alone react to the middle button: it
    // resets to the default as one complete edit, while the primary button starts a drag.
    if (const KnobSpec* knob = knobAt(x, y)) {
        const auto index = static_cast<uint32_t>(knob->parameter);
        if (button == kMiddleButton)
            commitParameter(model, index, kParameters[index].defaultValue, response);
        else
            startValueDrag(model, knob->parameter, y, response);
        response.handled = true;
        return response;
    }
    if (button != kPrimaryButton)
        return response;

    // Taken as handled from here; the header row and the final branch withdraw that when the press
    // hit nothing.
    response.handled = true;
    if (withinRow(y, kHeaderRowY))
        response.handled = pressHeaderRow(model, x, response);
    else if (withinRow(y, kFirstRowY))
        pressFirstRow(model, x, response);
    else if (withinRow(y, kSecondRowY))
        pressSecondRow(model, x, y, response);
    else if (x >= kRollLeft && x <= kRollRight && y >= kSourceRollY && y <= kSourceRollY + kRollHeight)
        pressSourceRoll(model, x, y);
    else if (x >= kRollLeft && x <= kRollRight && y >= kResultRollY && y <= kResultRollY + kRollHeight) {
        // Notes of the result cannot be locked by a click, so pressedOnNote stays false: a release
        // without a drag does nothing here, and the press only matters if it grows into a drag.
        model.pressedRoll = EditorModel::RollPress::result;
        model.pressX = x;
        model.pressY = y;
        model.pressedOnNote = false;
    } else if (withinRow(y, kTabRowY))
        pressTabRow(model, x, response);
    else if (withinRow(y, kTransportRowY))
        pressTransportRow(model, x, y, response);
    else
        response.handled = false;
    return response;
}

} // namespace

// The defaults give the labels and drags usable values before the host or the first snapshot has
// supplied others.
EditorModel::EditorModel()
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        paramValues[i] = kParameters[i].defaultValue;
}

// Scales a window position to design units, in which the layout and hit tests work: in a window
// twice the design width, 200 becomes 100. A width of 0 gives 0 instead of a division by zero.
float designX(double windowX, unsigned windowWidth)
{
    if (windowWidth == 0)
        return 0.0f;
    return static_cast<float>(windowX) * kDesignWidth / static_cast<float>(windowWidth);
}

float designY(double windowY, unsigned windowHeight)
{
    if (windowHeight == 0)
        return 0.0f;
    return static_cast<float>(windowY) * kDesignHeight / static_cast<float>(windowHeight);
}

// One complete edit: begin, value, end. A parameter the editor does not send gets the pair without
// a value and stays unchanged in the model.
void commitParameter(EditorModel& model, uint32_t index, float value, EditorResponse& response)
{
    addEdit(response, EditorEffect::Kind::beginEdit, index);
    if (sentByEditor(index))
        sendValue(model, index, value, response);
    addEdit(response, EditorEffect::Kind::endEdit, index);
}

// Remembers who took the press, so that routeRelease sends the matching release to the same
// receiver even if the drag has ended in between. startRollDrag overwrites the entry when a held
// press turns into a drag.
PointerReceiver routePress(EditorModel& model, uint32_t button, bool dragHoldsPointer)
{
    const PointerReceiver receiver = dragHoldsPointer ? PointerReceiver::drag : PointerReceiver::editor;
    model.releaseReceivers[buttonSlot(button)] = receiver;
    return receiver;
}

PointerReceiver routeRelease(const EditorModel& model, uint32_t button)
{
    return model.releaseReceivers[buttonSlot(button)];
}

EditorResponse pressPointer(EditorModel& model, uint32_t button, float x, float y)
{
    EditorResponse response;
    // A second press during a gesture is swallowed: it is reported as handled but has no effect,
    // and the gesture still belongs to the button that began it.
    if (gestureHeld(model)) {
        response.handled = true;
        return response;
    }
    if (button != kPrimaryButton && button != kMiddleButton)
        return response;
    response = pressUnheld(model, button, x, y);
    // Only a press that started a gesture claims the button; a plain click on a button leaves
    // nothing for releasePointer to end.
    if (gestureHeld(model))
        model.gestureButton = button;
    return response;
}

EditorResponse releasePointer(EditorModel& model, uint32_t button)
{
    EditorResponse response;
    // Releasing another button does not end the gesture, and a release after startRollDrag finds
    // none held.
    if (!gestureHeld(model) || button != model.gestureButton)
        return response;
    model.gestureButton = 0;
    if (model.dragParam >= 0) {
        // Closes the edit that startValueDrag opened. The last value was already sent by
        // movePointer, so none is sent here.
        addEdit(response, EditorEffect::Kind::endEdit, static_cast<uint32_t>(model.dragParam));
        model.dragParam = -1;
        response.handled = true;
    } else if (model.rangeDragging) {
        finishRangeDrag(model, response);
        response.handled = true;
    } else if (model.pressedRoll != EditorModel::RollPress::none) {
        // pressedRoll is still set only if the pointer never passed the drag threshold, since
        // startRollDrag clears it. This was therefore a click, which toggles the lock of a source
        // note.
        if (model.pressedRoll == EditorModel::RollPress::source && model.pressedOnNote)
            toggleLock(model, model.pressedNoteId, response);
        model.pressedRoll = EditorModel::RollPress::none;
        response.handled = true;
    }
    return response;
}

EditorResponse movePointer(EditorModel& model, float x, float y)
{
    EditorResponse response;
    if (model.dragParam >= 0) {
        // Heights grow downward, so moving up raises the value: a tempo drag begun at 100 with y
        // 300 asks for 120 at y 280, before settling. Because the start is the reference,
        // returning to the starting height restores the starting value even after the range's end
        // was reached.
        sendValue(model, static_cast<uint32_t>(model.dragParam),
                  model.dragStartValue + (model.dragStartY - y) * dragStep(model.dragParam), response);
        response.handled = true;
    } else if (model.rangeDragging) {
        // The press was inside the roll, so with this clamp both ends of the band stay within it
        // when the pointer leaves.
        model.rangeEndX = std::min(std::max(x, kRollLeft), kRollRight);
        response.handled = true;
        response.repaint = true;
    } else if (model.pressedRoll != EditorModel::RollPress::none) {
        // The axes are tested separately, and a movement of exactly the threshold still counts as
        // a click.
        if (std::fabs(x - model.pressX) > kDragThreshold || std::fabs(y - model.pressY) > kDragThreshold)
            startRollDrag(model, response);
        response.handled = true;
    }
    return response;
}

EditorResponse scrollPointer(EditorModel& model, float x, float y, float deltaY)
{
    EditorResponse response;
    auto& values = model.paramValues;
    if (const KnobSpec* knob = knobAt(x, y)) {
        const auto index = static_cast<uint32_t>(knob->parameter);
        // Each wheel event on a knob is an edit of its own, settled like a click: at the end of
        // the range it sends the same value again and does not mark the proposals pending.
        commitParameter(model, index, values[index] + deltaY, response);
        response.handled = true;
        return response;
    }
    // Tempo and level follow the wheel without being made whole or marking the settings changed.
    uint32_t index = 0;
    const ButtonSlot& tempo = kSecondRow[kTempoButton];
    const ButtonSlot& level = kTransportRow[kLevelButton];
    if (x >= tempo.x && x <= tempo.x + tempo.width && withinRow(y, kSecondRowY))
        index = kParamTempo;
    else if (x >= level.x && x <= level.x + level.width && withinRow(y, kTransportRowY))
        index = kParamLevel;
    else
        return response;
    const ParameterSpec& spec = kParameters[index];
    float value = values[index] + deltaY;
    // Needed before the clamp, because std::min and std::max with these arguments would let a NaN
    // through.
    if (std::isnan(value))
        value = spec.minimum;
    value = std::min(std::max(value, spec.minimum), spec.maximum);
    addEdit(response, EditorEffect::Kind::beginEdit, index);
    values[index] = value;
    addEdit(response, EditorEffect::Kind::setParameter, index, value);
    addEdit(response, EditorEffect::Kind::endEdit, index);
    response.handled = true;
    response.repaint = true;
    return response;
}

// Lowest and highest row the rolls show, shared by both phrases so that a pitch has the same
// height in each. Notes from 60 to 72 give 58 to 74. A single note at 60 first gives 58 to 62, a
// span of only 4, and is widened to 52 to 68. The inner limits keep the result within 0 to 127.
PitchRange rollPitchRange(const Phrase& source, const Phrase& result)
{
    // Without notes the search below would leave 127 and 0 and yield an inverted range.
    if (source.notes.empty() && result.notes.empty())
        return {48, 84};
    int32_t lowest = 127;
    int32_t highest = 0;
    for (const Phrase* phrase : {&source, &result}) {
        for (const PhraseNote& note : phrase->notes) {
            lowest = std::min(lowest, note.pitch);
            highest = std::max(highest, note.pitch);
        }
    }
    PitchRange range{std::max(lowest, 2) - 2, std::min(highest, 125) + 2};
    // A narrow phrase gets an octave of room instead, so a single note is not a full-height bar.
    if (range.high - range.low <= 11)
        range = {std::max(lowest, 8) - 8, std::min(highest, 119) + 8};
    return range;
}

double rollBeats(const Phrase& source, const Phrase& result)
{
    const double end = std::max(phraseEnd(source), phraseEnd(result));
    return std::max(std::ceil(end / 4.0) * 4.0, 4.0);
}

// Finds the source note under a point by laying out the notes as rectangles with the shared pitch
// range and time axis. The pointer belongs to the model's phrase and holds only as long as its
// notes stay unchanged, so pressSourceRoll keeps the id instead.
const PhraseNote* noteHitTest(const EditorModel& model, float x, float y)
{
    const auto& notes = model.sourcePhrase.notes;
    if (notes.empty())
        return nullptr;
    const PitchRange range = rollPitchRange(model.sourcePhrase, model.resultPhrase);
    const double beats = rollBeats(model.sourcePhrase, model.resultPhrase);
    const double rowHeight = kRollHeight / static_cast<double>(range.high - range.low + 1);
    // Last stored first: that is the note drawn on top.
    for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
        const double noteX = kRollLeft + note->start / beats * kRollWidth;
        // A very short note counts as 3 units wide. With the slack of 2 on either side in the test
        // below, it can be hit over 7 units.
        const double noteWidth = std::max(note->length / beats * kRollWidth, 3.0);
        const double noteY = kSourceRollY + (range.high - note->pitch) * rowHeight;
        if (x >= noteX - 2.0 && x <= noteX + noteWidth + 2.0 && y >= noteY - 1.0 && y <= noteY + rowHeight + 1.0)
            return &*note;
    }
    return nullptr;
}

// Records what a drawing of the rolls depends on, for showsSameRolls to compare with later. The
// band's ends are recorded as 0 when no range is being dragged, since they then have no effect on
// the picture.
RollsShown rollsShownBy(const EditorModel& model, unsigned width, unsigned height)
{
    RollsShown shown;
    shown.sourceNotes = model.sourcePhrase.notes;
    shown.resultNotes = model.resultPhrase.notes;
    shown.lockedIds = model.lockedIds;
    shown.rangeDragging = model.rangeDragging;
    shown.rangeStartX = model.rangeDragging ? model.rangeStartX : 0.0f;
    shown.rangeEndX = model.rangeDragging ? model.rangeEndX : 0.0f;
    shown.width = width;
    shown.height = height;
    shown.valid = true;
    return shown;
}

// The counterpart of rollsShownBy, and the two have to stay in step: something drawn but not
// compared here would leave an old picture standing. The band's ends count only during a range
// drag, and the cheap comparisons come before the notes.
bool showsSameRolls(const RollsShown& shown, const EditorModel& model, unsigned width, unsigned height)
{
    const bool sameBand =
        shown.rangeDragging == model.rangeDragging &&
        (!model.rangeDragging || (shown.rangeStartX == model.rangeStartX && shown.rangeEndX == model.rangeEndX));
    return shown.valid && shown.width == width && shown.height == height && sameBand &&
           shown.lockedIds == model.lockedIds && shown.sourceNotes == model.sourcePhrase.notes &&
           shown.resultNotes == model.resultPhrase.notes;
}

bool countIdleCall(EditorModel& model)
{
    // Counted as unsigned because signed overflow is undefined. The result is true when the new
    // count is a multiple of 3, as when 2 becomes 3.
    const uint32_t count = static_cast<uint32_t>(model.idleCounter) + 1u;
    model.idleCounter = static_cast<int32_t>(count);
    return count % 3u == 0u;
}

// Takes over the plugin's state in two independent parts, the status and then the phrases with
// their locks, and returns whether either brought a change.
bool takeSnapshot(EditorModel& model, const EditorSnapshot& snapshot)
{
    bool changed = false;
    // Compared with the last status received, not with the values shown: a status that has not
    // changed must not overwrite an edit made here since then.
    if (!model.lastStatus || *model.lastStatus != snapshot.status) {
        const PageStatus& status = snapshot.status;
        auto& values = model.paramValues;
        values[kParamPosition] = status.position;
        values[kParamKey] = status.key;
        values[kParamScale] = status.scale;
        values[kParamTempo] = status.tempo;
        values[kParamRecord] = status.record;
        values[kParamPlay] = status.play;
        model.pendingChanges = status.settingsPending;
        // The line shows the first line of the message after a blank, as the plugin has always been shown.
        const bool blank = status.message.find_first_not_of(' ') == std::string::npos;
        if (!blank)
            model.pluginMessageSeen = true;
        // Until the plugin has sent a first message that is not blank, the text already shown
        // stays. After that a blank message does clear the line. "Uno\nDos" is shown as " Uno";
        // without a line break the whole message is taken.
        if (model.pluginMessageSeen)
            model.statusText = " " + status.message.substr(0, status.message.find('\n'));
        model.lastStatus = status;
        changed = true;
    }
    // Lock clicks reach the plugin before the next poll, so shown locks that differ from the plugin's are ones it
    // refused: they must not stay shown as protected.
    if (!model.heldRevisions || *model.heldRevisions != snapshot.revisions || model.lockedIds != snapshot.lockedIds) {
        // A phrase missing from the snapshot means keeping the one already held.
        if (snapshot.idea)
            model.sourcePhrase = *snapshot.idea;
        if (snapshot.shown)
            model.resultPhrase = *snapshot.shown;
        model.lockedIds = snapshot.lockedIds;
        model.heldRevisions = snapshot.revisions;
        changed = true;
    }
    return changed;
}

// Maps each command to one call on the link. Without a default case, a compiler that checks
// switches over enums can point out a kind left unhandled.
void sendCommand(EditorLink& link, const EditorCommand& command)
{
    switch (command.kind) {
    case EditorCommand::Kind::importIdea:
        link.importIdea(command.path);
        break;
    case EditorCommand::Kind::generate:
        link.generate();
        break;
    case EditorCommand::Kind::exportPhrase:
        link.exportPhrase(command.selection, command.path);
        break;
    case EditorCommand::Kind::setLocks:
        link.setLocks(command.lockedIds);
        break;
    case EditorCommand::Kind::toggleLock:
        link.toggleLock(command.noteId);
        break;
    case EditorCommand::Kind::lockAll:
        link.lockAll();
        break;
    case EditorCommand::Kind::unlockAll:
        link.unlockAll();
        break;
    case EditorCommand::Kind::restart:
        link.restart();
        break;
    }
}

// Letter case does not matter, so "Tema.MID" passes too.
bool hasMidiEnding(std::string_view path)
{
    constexpr std::string_view kMidiEnding = ".mid";
    if (path.size() < kMidiEnding.size())
        return false;
    const std::string_view ending = path.substr(path.size() - kMidiEnding.size());
    for (size_t i = 0; i < kMidiEnding.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, hence the cast for bytes
        // above 127.
        if (std::tolower(static_cast<unsigned char>(ending[i])) != kMidiEnding[i])
            return false;
    }
    return true;
}

EditorResponse fileBrowserSelected(EditorModel& model, const char* answer)
{
    EditorResponse response;
    response.handled = true;
    // A null answer changes nothing in the model: the pending dialog stays remembered.
    if (answer == nullptr)
        return response;
    const std::optional<std::string> path = pathFromDialogAnswer(answer);
    if (!path) {
        // An answer that yields no path closes the pending dialog with the sentence that fits its
        // kind; with none pending there is nothing to report.
        if (model.pendingDialog) {
            model.statusText = model.pendingDialog == DialogKind::import ? kMidiCannotOpen : kExportNoTarget;
            model.pendingDialog.reset();
            response.repaint = true;
        }
        return response;
    }
    // Stored before the ending is checked, so that a repeated export dialog opens in the folder
    // just chosen.
    if (const std::string folder = folderOfPath(*path); !folder.empty())
        model.dialogFolder = folder;
    if (model.pendingDialog == DialogKind::exportMidi && !hasMidiEnding(*path)) {
        // Adding the ending after the dialog closed would replace a file the dialog never asked about.
        const size_t slash = path->find_last_of('/');
        openDialog(model, DialogKind::exportMidi, response);
        // back() is the effect openDialog has just appended. An answer ending in "/tema" proposes
        // "tema.mid". openDialog has also set pendingDialog again, so the next answer goes through
        // the same check.
        response.effects.back().dialogName = (slash == std::string::npos ? *path : path->substr(slash + 1)) + ".mid";
        return response;
    }
    if (model.pendingDialog == DialogKind::import) {
        addCommand(response, EditorCommand::Kind::importIdea).path = *path;
    } else if (model.pendingDialog == DialogKind::exportMidi) {
        EditorCommand& command = addCommand(response, EditorCommand::Kind::exportPhrase);
        command.selection = model.exportSelection;
        command.path = *path;
    }
    // Forgotten once answered, so a further answer without a new dialog sends no command.
    model.pendingDialog.reset();
    response.repaint = true;
    return response;
}

// Stores a value as it comes, without settling it and without an effect, so nothing is sent back
// in reply. An index outside the table is refused and leaves the model alone.
bool takeParameter(EditorModel& model, uint32_t index, float value)
{
    if (index >= kParamCount)
        return false;
    model.paramValues[index] = value;
    return true;
}

// A program is the style parameter under another name. It marks the proposals pending even when
// the index equals the current style.
bool takeProgram(EditorModel& model, uint32_t index)
{
    if (index >= static_cast<uint32_t>(kProgramCount))
        return false;
    model.paramValues[kParamStyle] = static_cast<float>(index);
    model.pendingChanges = true;
    return true;
}

// Builds the buttons afresh from the model, row by row. The labels and active flags run parallel
// to the layout rows, so their order has to match the button constants that the press functions
// switch on.
std::vector<PageButton> pageButtons(const EditorModel& model)
{
    const auto& values = model.paramValues;
    std::vector<PageButton> buttons;
    const auto addRow = [&buttons](const ButtonSlot* row, int count, float y, const std::string* labels,
                                   const bool* active) {
        for (int i = 0; i < count; ++i)
            buttons.push_back({labels[i], active[i], row[i].x, y, row[i].width});
    };

    const bool midiOut = isSwitchOn(values[kParamMidiOut]);
    const bool follow = isSwitchOn(values[kParamFollow]);
    const std::string headerLabels[kHeaderRowCount] = {midiOut ? "SALIDA MIDI: SI" : "SALIDA MIDI: NO",
                                                       follow ? "SEGUIR DAW: SI" : "SEGUIR DAW: NO"};
    const bool headerActive[kHeaderRowCount] = {midiOut, follow};
    addRow(kHeaderRow, kHeaderRowCount, kHeaderRowY, headerLabels, headerActive);

    const bool recording = isSwitchOn(values[kParamRecord]);
    const bool chords = isSwitchOn(values[kParamChords]);
    const std::string firstLabels[kFirstRowCount] = {"IMPORTAR .MID",
                                                     recording ? "DETENER GRABACION" : "GRABAR MIDI",
                                                     kKeyNames[nameIndex(values[kParamKey], kKeyCount)],
                                                     kScaleNames[nameIndex(values[kParamScale], kScaleCount)],
                                                     chords ? "ACORDES: SI" : "ACORDES: NO",
                                                     "GENERAR 3 PROPUESTAS"};
    const bool firstActive[kFirstRowCount] = {false, recording, false, false, chords, true};
    addRow(kFirstRow, kFirstRowCount, kFirstRowY, firstLabels, firstActive);

    char tempo[48];
    // Rounded for display only: after a turn of the wheel the stored tempo may be 96.4 while the
    // button reads 96.
    std::snprintf(tempo, sizeof tempo, "TEMPO %.0f BPM", static_cast<double>(values[kParamTempo]));
    const std::string secondLabels[kSecondRowCount] = {std::string("ESTILO: ") +
                                                           kProgramNames[nameIndex(values[kParamStyle], kProgramCount)],
                                                       tempo,
                                                       kSoundNames[nameIndex(values[kParamSound], kSoundCount)],
                                                       "OTRA VARIANTE",
                                                       model.rangeModeArmed ? "ARRASTRA TRAMO" : "BLOQUEAR TRAMO",
                                                       "DESBLOQUEAR TODO"};
    const bool secondActive[kSecondRowCount] = {false, false, false, false, model.rangeModeArmed, false};
    addRow(kSecondRow, kSecondRowCount, kSecondRowY, secondLabels, secondActive);

    // Truncated in the same way as a press on the tabs: 1.7 marks tab 1. Unlike nameIndex this
    // does not clamp, so a value past the last tab marks none.
    const float shownTab = std::trunc(values[kParamVariation]);
    for (int i = 0; i < kTabCount; ++i)
        buttons.push_back({kTabNames[i], shownTab == static_cast<float>(i),
                           kTabLeft + kTabPitch * static_cast<float>(i), kTabRowY, kTabWidth});

    const bool playing = isSwitchOn(values[kParamPlay]);
    const bool looping = isSwitchOn(values[kParamLoop]);
    const bool muted = isSwitchOn(values[kParamBypass]);
    char level[32];
    // The plus flag writes the sign for gains as well: 3 appears as "+3 dB" and -12 as "-12 dB".
    std::snprintf(level, sizeof level, "ESCUCHA %+.0f dB", static_cast<double>(values[kParamLevel]));
    const std::string transportLabels[kTransportRowCount] = {
        playing ? "PAUSAR" : "ESCUCHAR",
        "INICIO",
        looping ? "REPETIR: SI" : "REPETIR: NO",
        std::string("EXPORTAR: ") +
            kExportSelectionNames[nameIndex(static_cast<float>(model.exportSelection), kExportSelectionCount)],
        "GUARDAR .MID",
        level,
        muted ? "MUDO" : "SONIDO"};
    const bool transportActive[kTransportRowCount] = {playing, false, looping, false, true, false, muted};
    addRow(kTransportRow, kTransportRowCount, kTransportRowY, transportLabels, transportActive);
    return buttons;
}

// Exactly 0.5 counts as off, and so does a value that is not a number, since the comparison is
// then false.
bool isSwitchOn(float value)
{
    return value > 0.5f;
}

int nameIndex(float value, int count)
{
    // Written as a negation so that a NaN, which fails each comparison, also gives 0.
    if (!(value >= 0.0f))
        return 0;
    // With a count of 3, both 3 and 50 give 2, and 2.9 is cut to 2 below. Limiting before the cast
    // matters because converting a float that does not fit an int is undefined.
    if (value >= static_cast<float>(count))
        return count - 1;
    return static_cast<int>(value);
}

// Looks only at right edges, so the row has to be ordered from left to right. A press before the
// first button gives the first, one in a gap gives the button after it, and one past the end gives
// the last. The result is a valid index as long as the row has at least one button.
int buttonInRow(const ButtonSlot* row, int count, float x)
{
    for (int i = 0; i < count; ++i) {
        if (x < row[i].x + row[i].width)
            return i;
    }
    return count - 1;
}

} // namespace korvane
