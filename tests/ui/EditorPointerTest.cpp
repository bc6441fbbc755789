/*
 * Checks how pointer presses, motions, releases and wheel turns in design units change an
 * EditorModel and which effects they return. The tests call the pointer functions directly on a
 * model, with no window, and compare the described response and the model's fields. A gesture
 * keeps its state in the model between calls, so press, move and release must reach the same model
 * in that order. The last tests check the geometry beneath this: note hit boxes, the shared roll
 * scale, window scaling and the button rows.
 */
#include "EditorFixtures.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace korvane;

namespace {

// Eight beats of notes around middle C; the range tests pick ids by where the notes lie.
Phrase eightBeats()
{
    Phrase phrase;
    // The last note ends at 4.5 + 3.5 = 8, which makes the roll span eight beats. Id 4 ends at
    // 2.07 and id 3 starts at 4.5, both just outside the band dragged in the range test, so moving
    // either breaks that test.
    phrase.notes = {note(0.0, 2.0, 60, 0), note(2.0, 0.5, 62, 1), note(4.4, 0.1, 64, 2), note(4.5, 3.5, 65, 3),
                    note(2.0, 0.07, 67, 4)};
    return phrase;
}

} // namespace

// Each case presses once on a fresh model. A press that changes a parameter at once sends a
// complete begin, set, end bracket, while one that starts a value drag sends only the begin and
// leaves the rest to motion and release.
TEST(EditorPointer, EveryPressSendsItsEffect)
{
    struct Case {
        const char* what;
        uint32_t button;
        float x;
        float y;
        std::vector<std::pair<uint32_t, float>> values; // parameter values before the press
        const char* effects;
        // Handled can be true with no effects: arming the range lock, stepping the export
        // selection or pressing beyond the last tab consumes the press without sending anything.
        bool handled;
        bool pending; // pendingChanges after the press, from false
    };
    // Coordinates sit on or next to edges on purpose. A button's right edge belongs to what
    // follows it: x 180 is no longer import but already switches parameter 16, and x 940 switches
    // 17 while 939.9 still starts the level drag. Stepping buttons wrap past their last value, as
    // the key does from 11 to 0.
    const Case cases[] = {
        // Header switches: only on a button or between the two, since the title lies left of them.
        {"midi out on", 1, 800, 31, {}, "begin 22, set 22=1, end 22", true, false},
        {"midi out off", 1, 735, 63, {{22, 1}}, "begin 22, set 22=0, end 22", true, false},
        {"gap before follow", 1, 890, 47, {}, "begin 23, set 23=1, end 23", true, false},
        {"follow off", 1, 1045, 47, {{23, 1}}, "begin 23, set 23=0, end 23", true, false},
        {"left of the switches", 1, 734.9f, 47, {}, "", false, false},
        {"right of the switches", 1, 1045.1f, 47, {}, "", false, false},
        {"below the switches", 1, 800, 63.1f, {}, "", false, false},
        {"middle button on a switch", 3, 800, 47, {}, "", false, false},
        // First row.
        {"import", 1, 100, 120, {}, "dialog import", true, false},
        {"record on", 1, 200, 110, {}, "begin 16, set 16=1, end 16", true, false},
        {"gap before record", 1, 185, 142, {{16, 1}}, "begin 16, set 16=0, end 16", true, false},
        {"import ends before 180", 1, 180, 126, {}, "begin 16, set 16=1, end 16", true, false},
        {"key wraps", 1, 400, 120, {{0, 11}}, "begin 0, set 0=0, end 0", true, true},
        {"key steps", 1, 400, 120, {{0, 4}}, "begin 0, set 0=5, end 0", true, true},
        {"scale wraps", 1, 600, 120, {{1, 3}}, "begin 1, set 1=0, end 1", true, true},
        {"chords on", 1, 700, 120, {}, "begin 8, set 8=1, end 8", true, true},
        {"generate stops listening", 1, 900, 120, {{14, 1}}, "generate, begin 14, set 14=0, end 14", true, false},
        {"right of generate", 1, 1079, 142, {}, "generate, begin 14, set 14=0, end 14", true, false},
        {"just above the row", 1, 900, 109.9f, {}, "", false, false},
        // Knobs: button 1 starts a drag, button 3 resets, button 2 is not used.
        {"drag correct", 1, 120, 220, {}, "begin 2", true, false},
        {"knob edge inside", 1, 120 + 49.9f, 220, {}, "begin 2", true, false},
        {"knob edge outside", 1, 170, 220, {}, "", false, false},
        {"reset length", 3, 750, 240, {{5, 30}}, "begin 5, set 5=100, end 5", true, true},
        {"reset preserve", 3, 960, 200, {{6, 20}}, "begin 6, set 6=80, end 6", true, true},
        {"reset at the default changes nothing", 3, 960, 200, {}, "begin 6, set 6=80, end 6", true, false},
        {"right button on knob", 2, 750, 220, {}, "", false, false},
        {"middle button off knobs", 3, 900, 120, {}, "", false, false},
        // Second row.
        {"style wraps", 1, 100, 316, {{7, 3}}, "begin 7, set 7=0, end 7", true, true},
        {"tempo drag", 1, 300, 316, {}, "begin 10", true, false},
        {"sound wraps", 1, 500, 316, {{11, 2}}, "begin 11, set 11=0, end 11", true, false},
        {"next variant wraps", 1, 600, 316, {{9, 9999}}, "begin 9, set 9=0, end 9", true, true},
        {"next variant", 1, 600, 316, {}, "begin 9, set 9=2, end 9", true, true},
        {"range lock arms", 1, 800, 316, {}, "", true, false},
        {"unlock all", 1, 1000, 316, {}, "unlock all", true, true},
        // Tabs: a press left of the first tab still selects it; beyond the fourth there is none.
        {"tab 0", 1, 35.5f, 615, {{13, 2}}, "begin 13, set 13=0, end 13", true, false},
        {"left of tab 0", 1, 0, 615, {{13, 2}}, "begin 13, set 13=0, end 13", true, false},
        {"tab 1", 1, 300, 642, {}, "begin 13, set 13=1, end 13", true, false},
        {"tab 3", 1, 1020, 610, {}, "begin 13, set 13=3, end 13", true, false},
        {"beyond tab 3", 1, 1079, 615, {}, "", true, false},
        // Transport row.
        {"listen", 1, 100, 670, {}, "begin 14, set 14=1, end 14", true, false},
        {"pause", 1, 100, 670, {{14, 1}}, "begin 14, set 14=0, end 14", true, false},
        {"to start", 1, 200, 670, {}, "restart", true, false},
        {"loop off", 1, 350, 670, {}, "begin 15, set 15=0, end 15", true, false},
        {"export selection", 1, 500, 670, {}, "", true, false},
        {"save", 1, 700, 670, {}, "dialog export", true, false},
        {"level drag", 1, 850, 670, {}, "begin 12", true, false},
        {"mute", 1, 1000, 692, {}, "begin 17, set 17=1, end 17", true, false},
        {"level ends before 940", 1, 940, 660, {{17, 1}}, "begin 17, set 17=0, end 17", true, false},
        {"last of the level button", 1, 939.9f, 660, {}, "begin 12", true, false},
        // Elsewhere.
        {"header", 1, 500, 50, {}, "", false, false},
        {"result roll (a drag, maybe)", 1, 500, 540, {}, "", true, false},
        {"status line", 1, 500, 720, {}, "", false, false},
    };
    for (const Case& c : cases) {
        EditorModel model;
        // Starting from false means that a true afterwards can only come from the press.
        model.pendingChanges = false;
        // Parameters not listed keep the model's defaults, and some cases rely on them: "loop off"
        // expects 0 because 15 starts switched on, and "next variant" expects 2 because 9 starts
        // at 1.
        for (const auto& [index, value] : c.values)
            model.paramValues[index] = value;
        const EditorResponse response = pressPointer(model, c.button, c.x, c.y);
        EXPECT_EQ(describe(response), c.effects) << c.what;
        EXPECT_EQ(response.handled, c.handled) << c.what;
        EXPECT_EQ(model.pendingChanges, c.pending) << c.what;
    }
}

// One model serves the whole test, so each step starts from the state the previous one left.
TEST(EditorPointer, PressesChangeTheEditorsOwnFields)
{
    EditorModel model;
    pressPointer(model, 1, 100, 120);
    EXPECT_EQ(model.pendingDialog, DialogKind::import);
    pressPointer(model, 1, 700, 670);
    EXPECT_EQ(model.pendingDialog, DialogKind::exportMidi);

    // The selection has three values and starts at 0, so three presses give 1, 2 and back to 0.
    // Nothing is sent to the host for it, which is why the repaint flag is checked here.
    for (int32_t expected : {1, 2, 0}) {
        EXPECT_TRUE(pressPointer(model, 1, 500, 670).repaint);
        EXPECT_EQ(model.exportSelection, expected);
    }

    // Unlock all must empty the model's own set as well as send its command, or the roll would go
    // on showing old locks.
    model.lockedIds = {1, 5};
    pressPointer(model, 1, 1000, 316);
    EXPECT_TRUE(model.lockedIds.empty());

    // The range button toggles; a second press before any drag disarms without effect.
    EXPECT_TRUE(pressPointer(model, 1, 800, 316).repaint);
    EXPECT_TRUE(model.rangeModeArmed);
    pressPointer(model, 1, 800, 316);
    EXPECT_FALSE(model.rangeModeArmed);
    EXPECT_FALSE(model.rangeDragging);
}

// A value drag is one edit bracket: the press sends begin, each motion sends one set, and the
// release sends end.
TEST(EditorPointer, ValueDragsFollowThePointerInsideOneBracket)
{
    struct Case {
        const char* what;
        float pressX;
        float pressY;
        uint32_t index;
        float start;
        // Positive is up. Since y grows downwards, the test subtracts this from the press
        // position.
        float travelUp; // design units
        // A knob covers its range in 180 units, so 90 up moves parameter 4 by half of its 60, from
        // 0 to 30. Tempo moves by 1 per unit, and level by 0.2, so 50 down takes -12 to -22.
        // Results outside the range are clamped: 80 + 100 / 180 * 100 would be about 135 and
        // becomes 100.
        float expected;
        // True only where a knob's value really changed: a knob held at its top leaves it false,
        // and tempo and level never raise it here.
        bool pending;
    };
    const Case cases[] = {
        {"swing up 90 from 0", 540, 220, 4, 0, 90, 30, true},
        {"length down 180 from 100, clamped", 750, 220, 5, 100, -180, 25, true},
        {"correct sweeps its range in 180", 120, 230, 2, 0, 180, 100, true},
        {"preserve past the top", 960, 220, 6, 80, 100, 100, true},
        {"correct held at its top", 120, 230, 2, 100, 60, 100, false},
        {"tempo up 40 from 100", 300, 316, 10, 100, 40, 140, false},
        {"tempo is not made whole", 300, 316, 10, 100, 0.5f, 100.5f, false},
        {"level down 50 from -12", 850, 670, 12, -12, -50, -22, false},
        {"level past the top", 850, 670, 12, -12, 100, 0, false},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.pendingChanges = false;
        model.paramValues[c.index] = c.start;
        EXPECT_EQ(describe(pressPointer(model, 1, c.pressX, c.pressY)), "begin " + std::to_string(c.index)) << c.what;

        // Halfway first, then the whole travel: each motion is measured from the press.
        const EditorResponse halfway = movePointer(model, c.pressX + 7, c.pressY - c.travelUp / 2);
        // Motion is handled and repainted even when the value is held at a limit, as with
        // parameter 2 starting at 100.
        EXPECT_TRUE(halfway.handled && halfway.repaint) << c.what;
        // Were motion added to the current value instead, the first case would reach 15 halfway
        // and then 15 + 30 = 45, not 30.
        const EditorResponse moved = movePointer(model, c.pressX, c.pressY - c.travelUp);
        // ASSERT rather than EXPECT, because the next lines index effects[0]; a failure ends the
        // test and skips the remaining cases.
        ASSERT_EQ(moved.effects.size(), 1u) << c.what;
        EXPECT_EQ(moved.effects[0].kind, EditorEffect::Kind::setParameter) << c.what;
        EXPECT_FLOAT_EQ(moved.effects[0].value, c.expected) << c.what;
        EXPECT_FLOAT_EQ(model.paramValues[c.index], c.expected) << c.what;
        EXPECT_EQ(model.pendingChanges, c.pending) << c.what;

        const EditorResponse released = releasePointer(model, kPrimaryButton);
        EXPECT_EQ(describe(released), "end " + std::to_string(c.index)) << c.what;
        EXPECT_TRUE(released.handled) << c.what;
        EXPECT_FALSE(released.repaint) << c.what;
        // -1 means that no parameter is being dragged; a value left here would let later motion go
        // on changing it.
        EXPECT_EQ(model.dragParam, -1) << c.what;
    }

    // Without a drag, motion and release go on to the framework.
    EditorModel idle;
    EXPECT_FALSE(movePointer(idle, 500, 500).handled);
    EXPECT_FALSE(releasePointer(idle, kPrimaryButton).handled);
}

// A wheel turn has no release to close an edit, so each turn sends its whole bracket at once.
TEST(EditorPointer, WheelTurnsKnobsTempoAndLevel)
{
    struct Case {
        const char* what;
        float x;
        float y;
        float delta;
        std::pair<uint32_t, float> before;
        const char* effects;
        bool pending;
    };
    // One wheel step moves a value by 1 in these cases, and fractions count: 0.5 takes tempo from
    // 100 to 100.5. Results are clamped, so level -34 with a delta of -5 gives -36, not -39. A
    // turn against a limit still sends its bracket but leaves pendingChanges alone. The key button
    // steps on a press but ignores the wheel.
    const Case cases[] = {
        {"knob up one percent", 330, 220, 1, {3, 70}, "begin 3, set 3=71, end 3", true},
        {"knob clamped", 540, 200, -3, {4, 1}, "begin 4, set 4=0, end 4", true},
        {"knob at its top changes nothing", 330, 220, 1, {3, 100}, "begin 3, set 3=100, end 3", false},
        {"tempo stays at the top", 300, 316, 1, {10, 240}, "begin 10, set 10=240, end 10", false},
        {"tempo not made whole", 220, 300, 0.5f, {10, 100}, "begin 10, set 10=100.5, end 10", false},
        {"level down", 940, 692, -2, {12, -12}, "begin 12, set 12=-14, end 12", false},
        {"level clamped", 800, 680, -5, {12, -34}, "begin 12, set 12=-36, end 12", false},
        {"beside the tempo button", 375, 316, 1, {10, 100}, "", false},
        {"over the key button", 400, 120, 1, {0, 3}, "", false},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.pendingChanges = false;
        model.paramValues[c.before.first] = c.before.second;
        const EditorResponse response = scrollPointer(model, c.x, c.y, c.delta);
        EXPECT_EQ(describe(response), c.effects) << c.what;
        // In this table handled goes with having effects, so an empty expected string also means
        // that the turn was not taken.
        EXPECT_EQ(response.handled, *c.effects != '\0') << c.what;
        EXPECT_EQ(model.pendingChanges, c.pending) << c.what;
    }
}

// Follows the whole range gesture: the button arms it, a press in the roll anchors the band,
// motion moves its end, and the release locks the notes and disarms.
TEST(EditorPointer, RangeDragLocksEveryNoteItCoversAndSendsTheWholeSet)
{
    EditorModel model;
    model.sourcePhrase = eightBeats();
    // Id 3 lies outside the band, so finding it in the final set proves that the drag adds to the
    // existing locks rather than replacing them.
    model.lockedIds = {3};
    model.pendingChanges = false;
    pressPointer(model, 1, 800, 316);

    // While armed a press in the roll starts a band instead of toggling a note.
    const EditorResponse pressed = pressPointer(model, 1, 600, 400);
    EXPECT_TRUE(pressed.handled);
    EXPECT_EQ(describe(pressed), "");
    EXPECT_TRUE(model.rangeDragging);
    movePointer(model, 10, 400);
    EXPECT_EQ(model.rangeEndX, 42.0f); // kept inside the roll
    // The band now runs leftwards, from 600 to 300, so its two ends must be put in order before
    // notes are compared with it. The pointer stays at y 400, which is the row of pitch 66, yet
    // pitches 62 and 64 get locked: only time counts.
    movePointer(model, 300, 400);

    // Beats 258/996 * 8 = 2.07 to 558/996 * 8 = 4.48: ids 1 and 2 overlap them; 0 and 4 end before, 3 starts after.
    const EditorResponse released = releasePointer(model, kPrimaryButton);
    EXPECT_TRUE(released.handled && released.repaint);
    EXPECT_EQ(describe(released), "locks 1 2 3");
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(model.rangeModeArmed);
    EXPECT_FALSE(model.rangeDragging);
    EXPECT_TRUE(model.pendingChanges);
    // The first release ended the gesture, so a second one finds nothing to finish and is not
    // handled.
    EXPECT_FALSE(releasePointer(model, kPrimaryButton).handled);

    // Disarmed again, a click in the roll toggles the note under it (pitches 52..75, id 0 on row 15).
    EXPECT_EQ(describe(pressPointer(model, 1, 60, 360 + 15 * 100.0f / 24 + 1)), "");
    EXPECT_EQ(describe(releasePointer(model, kPrimaryButton)), "toggle lock 0");
}

// With no notes to cover, the release still sends the full set of locks, even when that set is
// empty.
TEST(EditorPointer, RangeDragOverAnEmptyRollSendsTheUnchangedSet)
{
    EditorModel model;
    model.lockedIds = {7, 12};
    pressPointer(model, 1, 800, 316);
    pressPointer(model, 1, 100, 450);
    movePointer(model, 2000, 450);
    // The roll is 996 wide from its left edge at 42, so its right edge, where the band stops, is
    // 1038.
    EXPECT_EQ(model.rangeEndX, 1038.0f);
    EXPECT_EQ(describe(releasePointer(model, kPrimaryButton)), "locks 7 12");

    EditorModel none;
    pressPointer(none, 1, 800, 316);
    pressPointer(none, 1, 100, 450);
    // No motion came between press and release, so a band of zero width must finish as well.
    EXPECT_EQ(describe(releasePointer(none, kPrimaryButton)), "locks");
}

TEST(EditorPointer, NoteHitBoxIsTheDrawnNoteWithSlack)
{
    // One note at pitch 60 from beat 0 for a beat: range 52..68, span 4 beats, drawn at x 42, 249 wide, top
    // 360 + 8 rows of 100/17.
    EditorModel model;
    model.sourcePhrase.notes = {note(0.0, 1.0, 60, 5)};
    // The range 52..68 holds 17 pitches, which share the roll's height of 100.
    const double row = 100.0 / 17.0;
    const float top = static_cast<float>(360.0 + 8.0 * row);
    struct Case {
        float x;
        float y;
        bool hit;
    };
    // The slack is 2 to each side and 1 above and below. The note spans x 42 to 42 + 249 = 291, so
    // hits run from 40 to 293. Vertically the cases stay 0.01 to either side of the limit, because
    // top is a rounded float and cannot mark the exact edge.
    const Case cases[] = {
        {42, top, true},
        {40, top + 3, true},
        {39.9f, top + 3, false},
        {293, top + 3, true},
        {293.1f, top + 3, false},
        {100, top - 0.99f, true},
        {100, top - 1.01f, false},
        {100, static_cast<float>(top + row + 0.99), true},
        {100, static_cast<float>(top + row + 1.01), false},
    };
    for (const Case& c : cases) {
        const PhraseNote* hit = noteHitTest(model, c.x, c.y);
        EXPECT_EQ(hit != nullptr, c.hit) << c.x << ", " << c.y;
        // EXPECT lets the loop carry on after a mismatch, so the pointer is tested before it is
        // read.
        if (hit != nullptr) {
            EXPECT_EQ(hit->id, 5u);
        }
    }
    EXPECT_EQ(noteHitTest(EditorModel{}, 100, 400), nullptr);
}

TEST(EditorPointer, TopmostNoteWinsAndShortNotesStayClickable)
{
    EditorModel model;
    // Two notes on one row overlapping between beats 0.5 and 1, and a very short one at beat 2.
    model.sourcePhrase.notes = {note(0.0, 1.0, 60, 0), note(0.5, 1.0, 60, 1), note(2.0, 0.001, 60, 2)};
    // Two units below the top of the row for pitch 60, the eighth row down in the range 52..68.
    const float y = static_cast<float>(360.0 + 8.0 * 100.0 / 17.0 + 2.0);
    EXPECT_EQ(noteHitTest(model, 100, y)->id, 0u);
    // x 250 is beat (250 - 42) / 249 = 0.84, inside both notes; the one later in the list wins. x
    // 100 is beat 0.23, where only id 0 lies.
    EXPECT_EQ(noteHitTest(model, 250, y)->id, 1u);
    // At least 3 wide plus 2 of slack: x 540 .. 545.
    EXPECT_EQ(noteHitTest(model, 545, y)->id, 2u);
    EXPECT_EQ(noteHitTest(model, 545.1f, y), nullptr);
}

TEST(EditorPointer, ClickingANoteTwiceLocksAndUnlocksIt)
{
    EditorModel model;
    model.sourcePhrase.notes = {note(0.0, 1.0, 60, 9)};
    model.pendingChanges = false;
    const float y = static_cast<float>(360.0 + 8.0 * 100.0 / 17.0 + 2.0);

    // The lock waits for the release: until then the press may still become a drag of the idea. A wobble within
    // the drag threshold is still a click.
    EXPECT_EQ(describe(pressPointer(model, 1, 100, y)), "");
    // Moves by the full threshold on both axes at once, so a motion of exactly that size must
    // still count as a click. The straight distance is about 1.4 times the threshold and would
    // fail a test by distance.
    EXPECT_EQ(describe(movePointer(model, 100 + kDragThreshold, y - kDragThreshold)), "");
    const EditorResponse first = releasePointer(model, kPrimaryButton);
    EXPECT_EQ(describe(first), "toggle lock 9");
    EXPECT_TRUE(first.repaint);
    // The release updates the model's own set along with sending the command, so both sides agree
    // on the lock.
    EXPECT_EQ(model.lockedIds, std::set<uint32_t>{9});
    EXPECT_TRUE(model.pendingChanges);

    pressPointer(model, 1, 100, y);
    EXPECT_EQ(describe(releasePointer(model, kPrimaryButton)), "toggle lock 9");
    EXPECT_TRUE(model.lockedIds.empty());

    // A press on the roll beside every note is still the roll's.
    const EditorResponse miss = pressPointer(model, 1, 900, 370);
    // Handled without a repaint: the press is consumed, but there is no note to toggle on release.
    EXPECT_TRUE(miss.handled);
    EXPECT_FALSE(miss.repaint);
    const EditorResponse missReleased = releasePointer(model, kPrimaryButton);
    EXPECT_EQ(describe(missReleased), "");
    EXPECT_FALSE(missReleased.repaint);
}

// Both rolls draw on one scale, so the range and the span are taken from the notes of both phrases
// together.
TEST(EditorPointer, RollsSharePitchRangeAndBeatSpan)
{
    struct Case {
        const char* what;
        std::vector<PhraseNote> source;
        std::vector<PhraseNote> result;
        int32_t low;
        int32_t high;
        double beats;
    };
    // The margin is 2 pitches each way, so 40 to 70 gives 38..72. If that leaves less than 12
    // between the ends, the margin becomes 8: a lone 60 gives 52..68. Ends are clamped to 0 and
    // 127. The span is the latest note end rounded up to a multiple of 4 beats, and at least 4, so
    // an end at 9 gives 12 while an end at exactly 4 stays at 4.
    const Case cases[] = {
        {"both empty", {}, {}, 48, 84, 4},
        {"one note at 60", {note(0, 1, 60, 0)}, {}, 52, 68, 4},
        {"40 to 70 over both rolls", {note(0, 1, 40, 0)}, {note(1, 1, 70, 0)}, 38, 72, 4},
        {"exactly 12 apart keeps the margin", {note(0, 1, 60, 0), note(0, 1, 68, 1)}, {}, 58, 70, 4},
        {"lowest and highest pitches", {note(0, 1, 0, 0)}, {note(0, 1, 127, 0)}, 0, 127, 4},
        {"narrow at the bottom", {note(0, 1, 1, 0)}, {}, 0, 9, 4},
        {"narrow at the top", {note(0, 1, 126, 0)}, {}, 118, 127, 4},
        {"ends at 4.5 and 9", {note(4, 0.5, 60, 0)}, {note(8, 1, 60, 0)}, 52, 68, 12},
        {"exactly one bar", {note(3, 1, 60, 0)}, {}, 52, 68, 4},
    };
    for (const Case& c : cases) {
        Phrase source;
        source.notes = c.source;
        Phrase result;
        result.notes = c.result;
        const PitchRange range = rollPitchRange(source, result);
        EXPECT_EQ(range.low, c.low) << c.what;
        EXPECT_EQ(range.high, c.high) << c.what;
        EXPECT_EQ(rollBeats(source, result), c.beats) << c.what;
    }
}

TEST(EditorPointer, WindowPixelsMapToDesignUnits)
{
    // A 1440 x 1040 window is the design space at 4/3.
    EXPECT_EQ(designX(480, 1440), 360.0f);
    EXPECT_EQ(designY(520, 1040), 390.0f);
    // Each axis scales by its own window size. The design space is 1080 x 780, so the right edge
    // of a window 900 wide maps to 1080, and half of a height of 650 maps to 390.
    EXPECT_EQ(designX(900, 900), 1080.0f);
    EXPECT_EQ(designY(325, 650), 390.0f);
}

TEST(EditorPointer, EveryRowAndTabFitsTheContentWidth)
{
    // Rows of buttons and the tabs share the separator's edges; nothing may run past the right one.
    struct Row {
        const char* name;
        const ButtonSlot* slots;
        int count;
    };
    const Row rows[] = {{"first", kFirstRow, kFirstRowCount},
                        {"second", kSecondRow, kSecondRowCount},
                        {"transport", kTransportRow, kTransportRowCount}};
    for (const Row& row : rows) {
        // Only the first slot's left edge and the last slot's right edge are checked, so the slots
        // must be listed from left to right.
        EXPECT_GE(row.slots[0].x, kSeparatorLeft) << row.name;
        EXPECT_LE(row.slots[row.count - 1].x + row.slots[row.count - 1].width, kSeparatorRight) << row.name;
    }
    // The pitch runs from one tab's left edge to the next, so the last tab starts kTabCount - 1
    // pitches along and ends one width later.
    const float lastTabRight = kTabLeft + kTabPitch * static_cast<float>(kTabCount - 1) + kTabWidth;
    EXPECT_GE(kTabLeft, kSeparatorLeft);
    EXPECT_LE(lastTabRight, kSeparatorRight);
    EXPECT_LT(kTabWidth, kTabPitch) << "tabs keep a gap between them";
}
