#include "EditorFixtures.hpp"

#include "protocol/EditorLink.hpp"

#include <gtest/gtest.h>

#include <array>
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

PageStatus statusOf(const std::string& message, bool pending, float position, float key, float scale, float tempo,
                    float record, float play)
{
    PageStatus status;
    status.statusCode = 3;
    status.settingsPending = pending;
    status.position = position;
    status.key = key;
    status.scale = scale;
    status.tempo = tempo;
    status.record = record;
    status.play = play;
    status.message = message;
    return status;
}

EditorSnapshot snapshotOf(const PageStatus& status)
{
    EditorSnapshot snapshot;
    snapshot.status = status;
    return snapshot;
}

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

TEST(EditorTexts, SnapshotSetsMirroredValuesPendingFlagAndStatusLine)
{
    EditorModel model;
    EXPECT_EQ(model.statusText, "Importa .mid o graba tu teclado MIDI. No importa WAV.");
    EXPECT_TRUE(model.pendingChanges);

    const EditorSnapshot snapshot = snapshotOf(statusOf(kReady, false, 25.0f, 9.0f, 2.0f, 120.0f, 0.0f, 1.0f));
    EXPECT_TRUE(takeSnapshot(model, snapshot));
    EXPECT_EQ(model.paramValues[kParamPosition], 25.0f);
    EXPECT_EQ(model.paramValues[kParamKey], 9.0f);
    EXPECT_EQ(model.paramValues[kParamScale], 2.0f);
    EXPECT_EQ(model.paramValues[kParamTempo], 120.0f);
    EXPECT_EQ(model.paramValues[kParamRecord], 0.0f);
    EXPECT_EQ(model.paramValues[kParamPlay], 1.0f);
    EXPECT_FALSE(model.pendingChanges);
    // The blank before the message stays, as the line has always been drawn.
    EXPECT_EQ(model.statusText, " " + kReady);

    // The same snapshot again is neither taken nor repainted, so a change the editor made in between survives.
    model.pendingChanges = true;
    model.paramValues[kParamKey] = 3.0f;
    EXPECT_FALSE(takeSnapshot(model, snapshot));
    EXPECT_TRUE(model.pendingChanges);
    EXPECT_EQ(model.paramValues[kParamKey], 3.0f);

    // Values that are not numbers are no news either.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const EditorSnapshot odd = snapshotOf(statusOf(kReady, false, nan, 9.0f, 2.0f, 120.0f, 0.0f, 1.0f));
    EXPECT_TRUE(takeSnapshot(model, odd));
    EXPECT_FALSE(takeSnapshot(model, odd));
}

TEST(EditorTexts, OpeningStatusStaysUntilThePluginHasAMessage)
{
    // A fresh instance reports a blank message on every poll.
    EditorModel model;
    float tempo = 100.0f;
    for (const char* blank : {"", " ", "   "}) {
        EXPECT_TRUE(takeSnapshot(model, snapshotOf(statusOf(blank, true, 0, 0, 0, tempo++, 0, 0))));
        EXPECT_EQ(model.statusText, kInitialStatus) << '"' << blank << '"';
    }

    takeSnapshot(model, snapshotOf(statusOf(kReady, false, 0, 0, 0, 100, 0, 0)));
    EXPECT_EQ(model.statusText, " " + kReady);
    // Only the first line of a message is shown.
    takeSnapshot(model, snapshotOf(statusOf("No se pudo.\nsegunda linea", true, 0, 7, 3, 100, 0, 0)));
    EXPECT_EQ(model.statusText, " No se pudo.");
    // From then on the plugin's line is shown as it is, blank too.
    takeSnapshot(model, snapshotOf(statusOf("", true, 0, 0, 0, 100, 0, 0)));
    EXPECT_EQ(model.statusText, " ");
}

TEST(EditorTexts, SnapshotFillsBothRollsAndTheLocks)
{
    EditorModel model;
    EditorSnapshot snapshot = snapshotOf(statusOf("", true, 0, 0, 0, 100, 0, 0));
    snapshot.revisions = {1, 1, 2};
    snapshot.idea = twoNotes();
    snapshot.shown = withChord();
    snapshot.lockedIds = {1, 4000};
    EXPECT_TRUE(takeSnapshot(model, snapshot));
    EXPECT_EQ(model.sourcePhrase.notes, twoNotes().notes);
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{1, 4000}));
    EXPECT_EQ(model.resultPhrase.notes, withChord().notes);
    EXPECT_EQ(model.resultPhrase.tempo, 120.0);
    EXPECT_FALSE(takeSnapshot(model, snapshot));

    // Every lock command reaches the plugin before the next snapshot: locks shown that the plugin does not hold
    // are ones it refused, and the plugin's come back.
    model.lockedIds.clear();
    EXPECT_TRUE(takeSnapshot(model, snapshot));
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{1, 4000}));

    // Without proposals the result roll empties.
    snapshot.revisions = {1, 0, 2};
    snapshot.shown = Phrase{};
    snapshot.lockedIds = {};
    snapshot.idea.reset();
    EXPECT_TRUE(takeSnapshot(model, snapshot));
    EXPECT_EQ(model.sourcePhrase.notes, twoNotes().notes);
    EXPECT_TRUE(model.resultPhrase.notes.empty());
    EXPECT_EQ(model.resultPhrase.tempo, 100.0);
    EXPECT_TRUE(model.lockedIds.empty());
}

namespace {

// A plugin as the editor sees it: a page that the test changes, and the commands it was sent.
class FakeLink : public EditorLink {
public:
    void importIdea(const std::string& path) override { sent.push_back("import " + path); }
    void generate() override { sent.push_back("generate"); }
    void exportPhrase(ExportSelection selection, const std::string& path) override
    {
        sent.push_back("export " + std::to_string(selection) + " " + path);
    }
    void setLocks(const std::set<uint32_t>& ids) override { sent.push_back("locks " + std::to_string(ids.size())); }
    void toggleLock(uint32_t noteId) override { sent.push_back("toggle lock " + std::to_string(noteId)); }
    void lockAll() override { sent.push_back("lock all"); }
    void unlockAll() override { sent.push_back("unlock all"); }
    void restart() override { sent.push_back("restart"); }
    void setParameterFromEditor(uint32_t index, float value) override
    {
        sent.push_back("set " + std::to_string(index) + " " + std::to_string(value));
    }

    EditorSnapshot snapshot(const std::optional<PhraseRevisions>& held) const override
    {
        EditorSnapshot snapshot;
        snapshot.status = status;
        snapshot.revisions = revisions;
        snapshot.lockedIds = lockedIds;
        if (!held || held->idea != revisions.idea) {
            snapshot.idea = idea;
            ++ideaCopies;
        }
        if (!held || held->proposals != revisions.proposals || held->shownTab != revisions.shownTab) {
            snapshot.shown = revisions.proposals != 0 ? tabs[static_cast<size_t>(revisions.shownTab)] : Phrase{};
            ++shownCopies;
        }
        return snapshot;
    }
    std::vector<uint8_t> exportBytes(int32_t, ExportSelection) const override { return {}; }

    PageStatus status;
    PhraseRevisions revisions;
    std::set<uint32_t> lockedIds;
    Phrase idea;
    std::array<Phrase, kPhraseCount> tabs;
    mutable int ideaCopies = 0;
    mutable int shownCopies = 0;
    std::vector<std::string> sent;
};

} // namespace

TEST(EditorTexts, PageFollowsTheLinkAndCopiesPhrasesOnlyWhenTheyChange)
{
    FakeLink link;
    link.idea = twoNotes();
    for (int i = 0; i < kPhraseCount; ++i)
        link.tabs[static_cast<size_t>(i)] = manyNotes(static_cast<size_t>(i + 1));
    EditorModel model;
    // What uiIdle does on a poll; returns whether the page is drawn again.
    const auto poll = [&] { return takeSnapshot(model, link.snapshot(model.heldRevisions)); };

    struct Step {
        const char* what;
        void (*change)(FakeLink&);
        bool repaint;
        int ideaCopies; // copies made by this step's poll
        int shownCopies;
        size_t shownNotes;
    };
    const Step steps[] = {
        {"the first poll copies both", [](FakeLink&) {}, true, 1, 1, 0},
        {"nothing new", [](FakeLink&) {}, false, 0, 0, 0},
        {"a message", [](FakeLink& l) { l.status.message = "Listo."; }, true, 0, 0, 0},
        {"proposals published", [](FakeLink& l) { l.revisions.proposals = 1; }, true, 0, 1, 1},
        {"another tab", [](FakeLink& l) { l.revisions.shownTab = 2; }, true, 0, 1, 3},
        {"a lock", [](FakeLink& l) { l.lockedIds = {1}; }, true, 0, 0, 3},
        {"a new idea", [](FakeLink& l) { l.revisions.idea = 1; }, true, 1, 0, 3},
        {"new proposals", [](FakeLink& l) { l.revisions.proposals = 2; }, true, 0, 1, 3},
        {"nothing new again", [](FakeLink&) {}, false, 0, 0, 3},
    };
    for (const Step& step : steps) {
        step.change(link);
        const int ideaBefore = link.ideaCopies;
        const int shownBefore = link.shownCopies;
        EXPECT_EQ(poll(), step.repaint) << step.what;
        EXPECT_EQ(link.ideaCopies - ideaBefore, step.ideaCopies) << step.what;
        EXPECT_EQ(link.shownCopies - shownBefore, step.shownCopies) << step.what;
        EXPECT_EQ(model.sourcePhrase.notes, link.idea.notes) << step.what;
        EXPECT_EQ(model.resultPhrase.notes.size(), step.shownNotes) << step.what;
        EXPECT_EQ(model.lockedIds, link.lockedIds) << step.what;
        EXPECT_EQ(model.statusText, link.status.message.empty() ? kInitialStatus : " " + link.status.message)
            << step.what;
    }
}

// A lock click shows the note locked at once; a lock the plugin did not take (a note it cannot lock) must not
// stay shown as protected while the proposals move it.
TEST(EditorTexts, ALockThePluginRefusedDoesNotStayShown)
{
    FakeLink link; // takes no lock command: its locks stay as set here
    link.idea = twoNotes();
    EditorModel model;
    const auto poll = [&] { return takeSnapshot(model, link.snapshot(model.heldRevisions)); };
    ASSERT_TRUE(poll());

    // A click on the idea's first note, wherever its row is drawn.
    std::string sent;
    for (float y = kSourceRollY; y < kSourceRollY + 100.0f && sent.empty(); y += 1.0f) {
        pressPointer(model, kPrimaryButton, 60.0f, y);
        sent = describe(releasePointer(model, kPrimaryButton));
    }
    ASSERT_EQ(sent, "toggle lock 0");
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{0}));

    EXPECT_TRUE(poll());
    EXPECT_TRUE(model.lockedIds.empty());

    // One the plugin holds stays.
    link.lockedIds = {1};
    EXPECT_TRUE(poll());
    EXPECT_EQ(model.lockedIds, (std::set<uint32_t>{1}));
    EXPECT_FALSE(poll());
}

TEST(EditorTexts, CommandsReachTheLinkTyped)
{
    EditorCommand importing;
    importing.kind = EditorCommand::Kind::importIdea;
    importing.path = "/home/u/idea.mid";
    EditorCommand exporting;
    exporting.kind = EditorCommand::Kind::exportPhrase;
    exporting.selection = kExportChordsOnly;
    exporting.path = "/home/u/out.mid";
    EditorCommand locking;
    locking.kind = EditorCommand::Kind::setLocks;
    locking.lockedIds = {3, 4};
    EditorCommand toggling;
    toggling.kind = EditorCommand::Kind::toggleLock;
    toggling.noteId = 9;
    const auto plain = [](EditorCommand::Kind kind) {
        EditorCommand command;
        command.kind = kind;
        return command;
    };
    FakeLink link;
    for (const EditorCommand& command : {importing, plain(EditorCommand::Kind::generate), exporting, locking, toggling,
                                         plain(EditorCommand::Kind::lockAll), plain(EditorCommand::Kind::unlockAll),
                                         plain(EditorCommand::Kind::restart)})
        sendCommand(link, command);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"import /home/u/idea.mid", "generate", "export 2 /home/u/out.mid",
                                                   "locks 2", "toggle lock 9", "lock all", "unlock all", "restart"}));
}

TEST(EditorTexts, DialogsHandTheChosenPathToThePlugin)
{
    EditorModel model;
    pressPointer(model, 1, 100, 120);
    ASSERT_EQ(model.pendingDialog, DialogKind::import);

    // Cancelled: nothing sent, nothing drawn, the dialog kind stays until the next one is opened.
    const EditorResponse cancelled = fileBrowserSelected(model, nullptr);
    EXPECT_EQ(describe(cancelled), "");
    EXPECT_FALSE(cancelled.repaint);
    EXPECT_EQ(model.pendingDialog, DialogKind::import);

    const EditorResponse imported = fileBrowserSelected(model, absolutePath("/home/u/Idea 1.MID").c_str());
    EXPECT_EQ(describe(imported), "import " + absolutePath("/home/u/Idea 1.MID"));
    EXPECT_TRUE(imported.repaint);
    EXPECT_FALSE(model.pendingDialog.has_value());

    // An import path is sent as chosen, whatever its ending.
    pressPointer(model, 1, 100, 120);
    EXPECT_EQ(describe(fileBrowserSelected(model, absolutePath("/home/u/idea").c_str())),
              "import " + absolutePath("/home/u/idea"));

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
        model.exportSelection = kExportChordsOnly;
        pressPointer(model, 1, 700, 670);
        ASSERT_EQ(model.pendingDialog, DialogKind::exportMidi);
        const std::string chosen = absolutePath(c.chosen);
        const EditorResponse response = fileBrowserSelected(model, chosen.c_str());
        if (*c.sent != '\0') {
            EXPECT_EQ(describe(response), "export 2 " + absolutePath(c.sent)) << c.chosen;
            EXPECT_FALSE(model.pendingDialog.has_value()) << c.chosen;
            continue;
        }
        ASSERT_EQ(describe(response), "dialog export") << c.chosen;
        EXPECT_EQ(response.effects[0].dialogFolder, absolutePath(c.reopenFolder)) << c.chosen;
        EXPECT_EQ(response.effects[0].dialogName, c.reopenName) << c.chosen;
        EXPECT_EQ(model.pendingDialog, DialogKind::exportMidi) << c.chosen;
        // Confirming the completed name writes exactly that; cancelling writes nothing.
        const std::string completed = absolutePath(c.reopenFolder) + c.reopenName;
        EXPECT_EQ(describe(fileBrowserSelected(model, completed.c_str())), "export 2 " + completed);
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
              "import /home/u/Música/旋律.mid");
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
              "export 0 /tmp/día//exportación.mid");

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
        EXPECT_FALSE(model.pendingDialog.has_value()) << r.answer;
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
