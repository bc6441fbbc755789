#include "EditorFixtures.hpp"

#include "protocol/InfoText.hpp"
#include "protocol/PhraseText.hpp"
#include "protocol/ViewText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <set>

using namespace korvane;

namespace {

Phrase twoNotes()
{
    Phrase phrase;
    phrase.notes = {note(0.0, 1.0, 60, 0), note(1.0, 0.5, 62, 1)};
    return phrase;
}

Phrase withChord()
{
    Phrase phrase = twoNotes();
    phrase.tempo = 120.0;
    phrase.notes.push_back(note(0.0, 2.0, 64, 2, 1));
    return phrase;
}

Phrase manyNotes(size_t count)
{
    Phrase phrase;
    for (size_t i = 0; i < count; ++i)
        phrase.notes.push_back(note(static_cast<double>(i % 400) * 0.25, 0.25, 60, static_cast<uint32_t>(i)));
    return phrase;
}

const std::string kReady = "Tres propuestas listas. Compara con Original. ";

} // namespace

TEST(EditorTexts, EveryThirdIdleCallPolls)
{
    EditorModel model;
    const bool expected[] = {false, false, true, false, false, true, false};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(countIdleCall(model), expected[i]) << "call " << i + 1;

    // Counted as unsigned: 4294967295 is a multiple of three.
    model.idleCounter = -2;
    EXPECT_TRUE(countIdleCall(model));
}

TEST(EditorTexts, InfoTextSetsMirroredValuesPendingFlagAndStatusLine)
{
    EditorModel model;
    EXPECT_EQ(model.statusText, "Importa .mid o graba tu teclado MIDI. No importa WAV.");
    EXPECT_TRUE(model.pendingChanges);

    const std::string text = formatInfoText(3, false, 12, 25.0f, 9.0f, 2.0f, 120.0f, 0.0f, 1.0f, kReady);
    EXPECT_TRUE(takeInfoText(model, text));
    EXPECT_EQ(model.paramValues[kParamPosition], 25.0f);
    EXPECT_EQ(model.paramValues[kParamKey], 9.0f);
    EXPECT_EQ(model.paramValues[kParamScale], 2.0f);
    EXPECT_EQ(model.paramValues[kParamTempo], 120.0f);
    EXPECT_EQ(model.paramValues[kParamRecord], 0.0f);
    EXPECT_EQ(model.paramValues[kParamPlay], 1.0f);
    EXPECT_FALSE(model.pendingChanges);
    // The blank before the message stays.
    EXPECT_EQ(model.statusText, " " + kReady);

    // The same text again is neither read nor repainted, so a change the editor made in between survives.
    model.pendingChanges = true;
    model.paramValues[kParamKey] = 3.0f;
    EXPECT_FALSE(takeInfoText(model, text));
    EXPECT_TRUE(model.pendingChanges);
    EXPECT_EQ(model.paramValues[kParamKey], 3.0f);
}

TEST(EditorTexts, InfoTextFieldsAfterAnUnreadableOneKeepTheirValues)
{
    struct Case {
        const char* text;
        float key;
        float scale;
        bool pending;
        const char* status;
    };
    const Case cases[] = {
        {"2 0 5 50 4 x 130 1 0 Leyendo.", 4, 1, false, "(before)"},
        {"2 x", 0, 1, true, "(before)"},
        {"6 1 0 0 7 3 100 0 0 No se pudo.\nsegunda linea", 7, 3, true, " No se pudo."},
        // A blank message before any of the plugin's own leaves the line as it was.
        {"0 1 0 0 5 0 100 0 0", 5, 0, true, "(before)"},
        {"0 0 0 0 5 0 100 0 0 ", 5, 0, false, "(before)"},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.statusText = "(before)";
        EXPECT_TRUE(takeInfoText(model, c.text)) << c.text;
        EXPECT_EQ(model.paramValues[kParamKey], c.key) << c.text;
        EXPECT_EQ(model.paramValues[kParamScale], c.scale) << c.text;
        EXPECT_EQ(model.pendingChanges, c.pending) << c.text;
        EXPECT_EQ(model.statusText, c.status) << c.text;
    }
}

TEST(EditorTexts, OpeningStatusStaysUntilThePluginHasAMessage)
{
    // A fresh instance reports a blank message on every poll, with or without the blank before it.
    EditorModel model;
    for (const char* blank : {"0 1 0 0 0 0 100 0 0 ", "0 1 0 0 0 0 101 0 0", "0 1 0 0 0 0 102 0 0   "}) {
        EXPECT_TRUE(takeInfoText(model, blank));
        EXPECT_EQ(model.statusText, kInitialStatus) << blank;
    }
    // An unreadable text is not a message of the plugin's own either.
    takeInfoText(model, "0 x Hola.");
    EXPECT_EQ(model.statusText, kInitialStatus);

    takeInfoText(model, formatInfoText(3, false, 12, 0, 0, 0, 100, 0, 0, kReady));
    EXPECT_EQ(model.statusText, " " + kReady);
    // From then on the plugin's line is shown as it is, blank too.
    takeInfoText(model, "0 1 0 0 0 0 100 0 0 ");
    EXPECT_EQ(model.statusText, " ");
}

TEST(EditorTexts, ViewTextFillsBothRollsAndTheLocks)
{
    EditorModel model;
    const Phrase shown = withChord();
    EXPECT_TRUE(takeViewText(model, formatViewText(twoNotes(), {1, 4000}, &shown)));
    EXPECT_EQ(model.sourcePhrase.notes, twoNotes().notes);
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{1, 4000}));
    EXPECT_EQ(model.resultPhrase.notes, shown.notes);
    EXPECT_EQ(model.resultPhrase.tempo, 120.0);
    EXPECT_FALSE(takeViewText(model, formatViewText(twoNotes(), {1, 4000}, &shown)));

    // Without proposals the result roll empties.
    EXPECT_TRUE(takeViewText(model, formatViewText(twoNotes(), {}, nullptr)));
    EXPECT_TRUE(model.resultPhrase.notes.empty());
    EXPECT_EQ(model.resultPhrase.tempo, 100.0);
    EXPECT_TRUE(model.lockedIds.empty());
}

TEST(EditorTexts, ViewTextLockList)
{
    const std::string source = formatPhraseText(twoNotes());
    struct Case {
        const char* locks; // between the two markers
        std::set<uint32_t> expected;
    };
    const Case cases[] = {
        {"LOCKS 2 0 1 ", {0, 1}},
        {"LOCKS 2 7 ", {7}},       // fewer ids than counted
        {"LOCKS 2 7 x 9 ", {7}},   // reading stops at the first failed id
        {"LOCKS 1 3 5 ", {3}},     // no more than counted
        {"LOCKS 9000 1 2 3 ", {}}, // a count above 8192
        {"LOCKS 8192 4 ", {4}},    // 8192 itself is allowed
        {"LOCKS ", {}},            // no count
        {"LOCKS -1 3 ", {}},       // no unsigned count
        {"LOCKS 1 4294967295 ", {4294967295u}},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.lockedIds = {100};
        readNotesView(model, source + c.locks + "\nVIEW\n");
        EXPECT_EQ(model.lockedIds, c.expected) << c.locks;
        EXPECT_EQ(model.statusText, kInitialStatus) << c.locks;
    }
}

TEST(EditorTexts, TextsThatAreNotViewsChangeNothing)
{
    const Phrase shown = withChord();
    for (const std::string text :
         {"", "LOCKS", "100 4 4 0\nLOCKS 0 \n", "100 4 4 0\n\nVIEW\n", "100 4 4 0\nLOCKS 0 VIEW\n"}) {
        EditorModel model;
        model.sourcePhrase = twoNotes();
        model.resultPhrase = shown;
        model.lockedIds = {1};
        EXPECT_TRUE(takeViewText(model, text) || text.empty()) << text;
        EXPECT_EQ(model.sourcePhrase.notes, twoNotes().notes) << text;
        EXPECT_EQ(model.resultPhrase.notes, shown.notes) << text;
        EXPECT_EQ(model.lockedIds, std::set<uint32_t>{1}) << text;
        EXPECT_EQ(model.statusText, kInitialStatus) << text;
    }
}

TEST(EditorTexts, UnreadablePhraseKeepsWhatWasReadBeforeIt)
{
    // A shown phrase above the most a proposal can hold: source and locks are new, the result roll keeps its old
    // content.
    EditorModel model;
    model.resultPhrase = twoNotes();
    const Phrase huge = manyNotes(kMaxProposalNotes + 1);
    const std::string tooMany = formatViewText(withChord(), {2}, &huge);
    EXPECT_TRUE(takeViewText(model, tooMany));
    EXPECT_EQ(model.statusText, "No se pudo leer la vista de notas.");
    EXPECT_EQ(model.sourcePhrase.notes, withChord().notes);
    EXPECT_EQ(model.lockedIds, std::set<uint32_t>{2});
    EXPECT_EQ(model.resultPhrase.notes, twoNotes().notes);

    // The same text is not read again until the plugin produces another one.
    model.statusText = " Listo.";
    EXPECT_FALSE(takeViewText(model, tooMany));
    EXPECT_EQ(model.statusText, " Listo.");

    // An unreadable source changes nothing else.
    EditorModel other;
    other.sourcePhrase = twoNotes();
    other.lockedIds = {1};
    other.resultPhrase = withChord();
    readNotesView(other, "100 4 4 1\n0 0 60 90 0 0 0\nLOCKS 1 0 \nVIEW\n");
    EXPECT_EQ(other.statusText, "No se pudo leer la vista de notas.");
    EXPECT_EQ(other.sourcePhrase.notes, twoNotes().notes);
    EXPECT_EQ(other.lockedIds, std::set<uint32_t>{1});
    EXPECT_EQ(other.resultPhrase.notes, withChord().notes);

    // A proposal filled by chord completion to the most it can hold is drawn whole.
    const Phrase source = manyNotes(8192);
    const Phrase largest = manyNotes(kMaxProposalNotes);
    other.statusText = " Listo.";
    readNotesView(other, formatViewText(source, {}, &largest));
    EXPECT_EQ(other.resultPhrase.notes.size(), kMaxProposalNotes);
    EXPECT_EQ(other.statusText, " Listo.");
}

TEST(EditorTexts, DialogsHandTheChosenPathToThePlugin)
{
    EditorModel model;
    pressPointer(model, 1, 100, 120);
    ASSERT_EQ(model.pendingDialog, 1);

    // Cancelled: nothing sent, nothing drawn, the dialog kind stays until the next one is opened.
    const EditorResponse cancelled = fileBrowserSelected(model, nullptr);
    EXPECT_EQ(describe(cancelled), "");
    EXPECT_FALSE(cancelled.repaint);
    EXPECT_EQ(model.pendingDialog, 1);

    const EditorResponse imported = fileBrowserSelected(model, absolutePath("/home/u/Idea 1.MID").c_str());
    EXPECT_EQ(describe(imported), "state source=" + absolutePath("/home/u/Idea 1.MID"));
    EXPECT_TRUE(imported.repaint);
    EXPECT_EQ(model.pendingDialog, 0);

    // An import path is sent as chosen, whatever its ending.
    pressPointer(model, 1, 100, 120);
    EXPECT_EQ(describe(fileBrowserSelected(model, absolutePath("/home/u/idea").c_str())),
              "state source=" + absolutePath("/home/u/idea"));

    // A selection with no dialog open sends nothing.
    const EditorResponse stray = fileBrowserSelected(model, absolutePath("/x.mid").c_str());
    EXPECT_EQ(describe(stray), "");
    EXPECT_TRUE(stray.repaint);
}

// The file written is the file the save dialog confirmed: a name without the ending goes back to the dialog
// completed, so that the dialog, not the editor, meets an existing file of that name.
TEST(EditorTexts, SaveDialogConfirmsTheNameThatIsWritten)
{
    struct Case {
        const char* chosen;
        const char* sent;         // the path exported, or empty when the dialog opens again
        const char* reopenFolder; // where the dialog opens again
        const char* reopenName;
    };
    const Case cases[] = {
        {"/home/u/take.mid", "/home/u/take.mid", "", ""},
        {"/home/u/take.MID", "/home/u/take.MID", "", ""},
        {"/home/u/Take.Mid", "/home/u/Take.Mid", "", ""},
        {"/home/u/take", "", "/home/u/", "take.mid"},
        {"/home/u/b.midi", "", "/home/u/", "b.midi.mid"},
        {"/home/u/mid", "", "/home/u/", "mid.mid"},
        {"/take", "", "/", "take.mid"},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.exportSelection = 2;
        pressPointer(model, 1, 700, 670);
        ASSERT_EQ(model.pendingDialog, 2);
        const std::string chosen = absolutePath(c.chosen);
        const EditorResponse response = fileBrowserSelected(model, chosen.c_str());
        if (*c.sent != '\0') {
            EXPECT_EQ(describe(response), "state export=2|" + absolutePath(c.sent)) << c.chosen;
            EXPECT_EQ(model.pendingDialog, 0) << c.chosen;
            continue;
        }
        ASSERT_EQ(describe(response), "dialog export") << c.chosen;
        EXPECT_EQ(response.effects[0].dialogFolder, absolutePath(c.reopenFolder)) << c.chosen;
        EXPECT_EQ(response.effects[0].dialogName, c.reopenName) << c.chosen;
        EXPECT_EQ(model.pendingDialog, 2) << c.chosen;
        // Confirming the completed name writes exactly that; cancelling writes nothing.
        const std::string completed = absolutePath(c.reopenFolder) + c.reopenName;
        EXPECT_EQ(describe(fileBrowserSelected(model, completed.c_str())), "state export=2|" + completed);
        pressPointer(model, 1, 700, 670);
        fileBrowserSelected(model, chosen.c_str());
        EXPECT_EQ(describe(fileBrowserSelected(model, nullptr)), "") << c.chosen;
    }
}

// A desktop portal answers URIs: the path they name is what the plugin gets, an answer that names no local file
// is refused with the dialog's sentence, and each dialog opens where the last chosen file was.
TEST(EditorTexts, DialogAnswersAndTheFolderTheyOpenIn)
{
    EditorModel model;
    model.dialogFolder = "/home/u/Música";
    const EditorResponse importDialog = pressPointer(model, 1, 100, 120);
    ASSERT_EQ(describe(importDialog), "dialog import");
    EXPECT_EQ(importDialog.effects[0].dialogFolder, "/home/u/Música");
    EXPECT_EQ(describe(fileBrowserSelected(model, "file:///home/u/M%C3%BAsica/%E6%97%8B%E5%BE%8B.mid")),
              "state source=/home/u/Música/旋律.mid");
    EXPECT_EQ(model.dialogFolder, "/home/u/Música/");

    // Saved under a name typed without its ending: the dialog comes back in the chosen folder with the name
    // completed, and the name confirmed there is the one written.
    const EditorResponse exportDialog = pressPointer(model, 1, 700, 670);
    ASSERT_EQ(describe(exportDialog), "dialog export");
    EXPECT_EQ(exportDialog.effects[0].dialogFolder, "/home/u/Música/");
    const EditorResponse reopened = fileBrowserSelected(model, "file:///tmp/d%C3%ADa/exportaci%C3%B3n");
    ASSERT_EQ(describe(reopened), "dialog export");
    EXPECT_EQ(reopened.effects[0].dialogFolder, "/tmp/día/");
    EXPECT_EQ(reopened.effects[0].dialogName, "exportación.mid");
    EXPECT_EQ(describe(fileBrowserSelected(model, "file:///tmp/d%C3%ADa//exportaci%C3%B3n.mid")),
              "state export=0|/tmp/día//exportación.mid");

    // Refused answers: nothing sent, the sentence shown, the folder kept; a cancel changes nothing.
    struct Refused {
        float buttonX, buttonY;
        const char* answer;
        const char* sentence;
    };
    const Refused refused[] = {
        {100, 120, "smb://server/share/idea.mid", "No se pudo abrir el MIDI."},
        {100, 120, "file:///tmp/x%00.mid", "No se pudo abrir el MIDI."},
        {700, 670, "file://server/tmp/take.mid", "Elige un archivo de destino."},
        {700, 670, "file:///tmp/100%.mid", "Elige un archivo de destino."},
        // No dialog answers a relative path: it would name a file in the host's working folder.
        {100, 120, "idea.mid", "No se pudo abrir el MIDI."},
        {700, 670, "take.mid", "Elige un archivo de destino."},
    };
    for (const Refused& r : refused) {
        pressPointer(model, 1, r.buttonX, r.buttonY);
        fileBrowserSelected(model, nullptr);
        EXPECT_EQ(model.dialogFolder, "/tmp/día/");
        model.statusText = "";
        const EditorResponse response = fileBrowserSelected(model, r.answer);
        EXPECT_EQ(describe(response), "") << r.answer;
        EXPECT_TRUE(response.repaint) << r.answer;
        EXPECT_EQ(model.statusText, r.sentence) << r.answer;
        EXPECT_EQ(model.pendingDialog, 0) << r.answer;
        EXPECT_EQ(model.dialogFolder, "/tmp/día/") << r.answer;
    }
}

TEST(EditorTexts, ParameterAndProgramNotifications)
{
    EditorModel model;
    EXPECT_FALSE(takeParameter(model, kParamCount, 1.0f));
    EXPECT_TRUE(takeParameter(model, kParamFollow, 1.0f));
    EXPECT_EQ(pageButtons(model)[kFollowButton].label, "SEGUIR DAW: SI");
    EXPECT_TRUE(takeParameter(model, kParamPosition, 150.0f)); // not clamped
    EXPECT_EQ(model.paramValues[kParamPosition], 150.0f);

    model.pendingChanges = false;
    EXPECT_FALSE(takeProgram(model, 4));
    EXPECT_FALSE(model.pendingChanges);
    EXPECT_TRUE(takeProgram(model, 2));
    EXPECT_EQ(model.paramValues[kParamStyle], 2.0f);
    EXPECT_TRUE(model.pendingChanges);
}

// Every label a button can show while the values that pick a name stay at their defaults: a text that appears,
// goes or changes here is a change of the page that musicians and the manual see.
TEST(EditorTexts, ButtonsShowExactlyTheKnownLabels)
{
    const std::set<std::string> known = {
        "SALIDA MIDI: NO",
        "SALIDA MIDI: SI",
        "SEGUIR DAW: NO",
        "SEGUIR DAW: SI",
        "IMPORTAR .MID",
        "GRABAR MIDI",
        "DETENER GRABACION",
        "Do",
        "Menor natural",
        "ACORDES: NO",
        "ACORDES: SI",
        "GENERAR 3 PROPUESTAS",
        "ESTILO: Sencilla",
        "TEMPO 100 BPM",
        "Piano guia",
        "OTRA VARIANTE",
        "BLOQUEAR TRAMO",
        "ARRASTRA TRAMO",
        "DESBLOQUEAR TODO",
        "ORIGINAL",
        "1 / CERCANA",
        "2 / ALTERNATIVA",
        "3 / EXPLORAR",
        "ESCUCHAR",
        "PAUSAR",
        "INICIO",
        "REPETIR: NO",
        "REPETIR: SI",
        "EXPORTAR: TODO",
        "GUARDAR .MID",
        "ESCUCHA -12 dB",
        "SONIDO",
        "MUDO",
    };
    const uint32_t switches[] = {kParamMidiOut, kParamFollow, kParamRecord, kParamChords,
                                 kParamPlay,    kParamLoop,   kParamBypass};
    constexpr int kStates = 1 << (std::size(switches) + 1);
    std::set<std::string> shown;
    for (int state = 0; state < kStates; ++state) {
        EditorModel model;
        for (size_t i = 0; i < std::size(switches); ++i)
            model.paramValues[switches[i]] = (state >> i) & 1 ? 1.0f : 0.0f;
        model.rangeModeArmed = (state >> std::size(switches)) & 1;
        const std::vector<PageButton> buttons = pageButtons(model);
        ASSERT_EQ(buttons.size(), 2u + 6 + 6 + 4 + 7);
        for (const PageButton& button : buttons)
            shown.insert(button.label);
        // A switch that is on looks active, like every other switch of the page.
        EXPECT_EQ(buttons[kMidiOutButton].active, (state & 1) != 0) << state;
        EXPECT_EQ(buttons[kFollowButton].active, (state & 2) != 0) << state;
    }
    EXPECT_EQ(shown, known);
}

// Buttons keep clear of each other, of the title and of the version line, and stay inside the page's margins.
TEST(EditorTexts, ButtonsDoNotOverlap)
{
    const std::vector<PageButton> buttons = pageButtons(EditorModel());
    for (size_t i = 0; i < buttons.size(); ++i) {
        const PageButton& a = buttons[i];
        EXPECT_GE(a.x, kSeparatorLeft) << a.label;
        EXPECT_LE(a.x + a.width, kSeparatorRight) << a.label;
        for (size_t j = i + 1; j < buttons.size(); ++j) {
            const PageButton& b = buttons[j];
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + kButtonHeight <= b.y ||
                               b.y + kButtonHeight <= a.y;
            EXPECT_TRUE(apart) << a.label << " and " << b.label;
        }
    }
    for (const PageButton& header : {buttons[kMidiOutButton], buttons[kFollowButton]}) {
        EXPECT_GT(header.y + kButtonHeight, kTitleY) << "level with the title";
        EXPECT_LT(header.y + kButtonHeight + kSmallSize / 2.0f, kVersionY) << "the version below";
        EXPECT_LT(kVersionY + kSmallSize / 2.0f, kSeparatorY);
    }
}

TEST(EditorTexts, NameTablesAreNeverIndexedOutOfRange)
{
    struct Case {
        float value;
        int index;
    };
    const Case cases[] = {{0.0f, 0},
                          {2.9f, 2},
                          {3.0f, 3},
                          {11.99f, 3},
                          {-0.5f, 0},
                          {-7.0f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(nameIndex(c.value, 4), c.index) << c.value;
}

TEST(EditorTexts, RollImagesAreRedrawnOnlyWhenWhatTheyShowChanges)
{
    struct Case {
        const char* what;
        void (*change)(EditorModel&);
        bool same;
    };
    const Case cases[] = {
        {"the playhead moves", [](EditorModel& m) { m.paramValues[kParamPosition] = 60.0f; }, true},
        {"a knob turns", [](EditorModel& m) { m.paramValues[kParamSwing] = 30.0f; }, true},
        {"the status line changes", [](EditorModel& m) { m.statusText = " Listo."; }, true},
        {"the tab changes but the view has not come yet", [](EditorModel& m) { m.paramValues[kParamVariation] = 2; },
         true},
        {"a band start left from an earlier drag", [](EditorModel& m) { m.rangeStartX = 500.0f; }, true},
        {"a note is locked", [](EditorModel& m) { m.lockedIds.insert(1); }, false},
        {"a source note moves", [](EditorModel& m) { m.sourcePhrase.notes[0].start = 0.5; }, false},
        {"another proposal is shown", [](EditorModel& m) { m.resultPhrase.notes.pop_back(); }, false},
        {"a chord note becomes melody", [](EditorModel& m) { m.resultPhrase.notes.back().chord = 0; }, false},
        {"a range drag starts", [](EditorModel& m) { m.rangeDragging = true; }, false},
    };
    for (const Case& c : cases) {
        EditorModel model;
        model.sourcePhrase = twoNotes();
        model.resultPhrase = withChord();
        const RollsShown shown = rollsShownBy(model, 900, 650);
        EXPECT_TRUE(showsSameRolls(shown, model, 900, 650)) << c.what;
        c.change(model);
        EXPECT_EQ(showsSameRolls(shown, model, 900, 650), c.same) << c.what;
    }

    // A band being dragged is redrawn as it grows; the window size and a fresh cache always redraw.
    EditorModel model;
    model.rangeDragging = true;
    const RollsShown shown = rollsShownBy(model, 900, 650);
    model.rangeEndX = 700.0f;
    EXPECT_FALSE(showsSameRolls(shown, model, 900, 650));
    EXPECT_FALSE(showsSameRolls(rollsShownBy(model, 900, 650), model, 901, 650));
    EXPECT_FALSE(showsSameRolls(RollsShown{}, model, 0, 0));
}
