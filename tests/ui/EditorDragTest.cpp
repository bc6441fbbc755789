#include "EditorFixtures.hpp"
#include "TempDir.hpp"

#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"
#include "ui/DragFile.hpp"
#include "ui/XdndSession.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace korvane;

namespace {

// The row of pitch 60 in the fixture below: both rolls show pitches 52 to 72.
constexpr float kSourceNoteY = 360.0f + 12.0f * 100.0f / 21.0f + 2.0f;
constexpr float kResultY = 540.0f;

// An idea of one note and a proposal with a chord note, at a tempo other than the parameter's.
EditorModel shownPage()
{
    EditorModel model;
    model.sourcePhrase.notes = {note(0.0, 1.0, 60, 9)};
    model.resultPhrase.notes = {note(0.0, 1.0, 60, 9), note(0.0, 2.0, 64, 10000, 1)};
    model.resultPhrase.tempo = 120.0;
    model.paramValues[kParamTempo] = 96.0f;
    model.paramValues[kParamVariation] = 1.0f;
    model.pendingChanges = false;
    return model;
}

// Press, move by (dx, dy) in two steps, release; every effect in one line.
std::string gesture(EditorModel& model, float x, float y, float dx, float dy)
{
    std::string effects = describe(pressPointer(model, kPrimaryButton, x, y));
    for (const float part : {0.5f, 1.0f}) {
        const std::string moved = describe(movePointer(model, x + dx * part, y + dy * part));
        if (!moved.empty())
            effects += (effects.empty() ? "" : ", ") + moved;
    }
    const std::string released = describe(releasePointer(model));
    if (!released.empty())
        effects += (effects.empty() ? "" : ", ") + released;
    return effects;
}

} // namespace

TEST(EditorDrag, PressesOnTheRollsBecomeClicksOrDrags)
{
    struct Case {
        const char* what;
        float x;
        float y;
        float dx;
        float dy;
        bool rangeArmed;
        const char* effects;
    };
    const Case cases[] = {
        {"click on a note locks it", 60, kSourceNoteY, 0, 0, false, "state action=lock:9"},
        {"a wobble is still a click", 60, kSourceNoteY, kDragThreshold, -kDragThreshold, false, "state action=lock:9"},
        {"a drag from a note drags the idea", 60, kSourceNoteY, 0, 40, false, "drag korvane-idea-96bpm.mid"},
        {"a drag beside the notes too", 800, 400, -40, 0, false, "drag korvane-idea-96bpm.mid"},
        {"a drag while the range lock is armed is a range", 60, kSourceNoteY, 300, 0, true, "state locks=9 "},
        {"a drag from the result roll drags the proposal", 500, kResultY, 0, 200, false,
         "drag korvane-1-cercana-96bpm.mid"},
        {"a click on the result roll does nothing", 500, kResultY, 1, 1, false, ""},
        {"a drag from elsewhere does nothing", 500, 50, 0, 200, false, ""},
    };
    for (const Case& c : cases) {
        EditorModel model = shownPage();
        model.rangeModeArmed = c.rangeArmed;
        if (c.rangeArmed)
            model.rangeDragging = false;
        EXPECT_EQ(gesture(model, c.x, c.y, c.dx, c.dy), c.effects) << c.what;
        EXPECT_EQ(model.pressedRoll, EditorModel::RollPress::none) << c.what;
    }
}

TEST(EditorDrag, DraggedBytesAreTheExportsForTheShownPhrase)
{
    struct Case {
        bool fromSource;
        int32_t selection;
    };
    for (const Case c : {Case{false, 0}, Case{false, 1}, Case{false, 2}, Case{true, 0}}) {
        EditorModel model = shownPage();
        model.exportSelection = c.selection;
        pressPointer(model, kPrimaryButton, 500, c.fromSource ? 400.0f : kResultY);
        const EditorResponse response = movePointer(model, 500, 300);
        ASSERT_EQ(response.effects.size(), 1u);
        // The tempo is the parameter's, not the one the phrase was made with.
        Phrase expected = c.fromSource ? model.sourcePhrase : model.resultPhrase;
        expected.tempo = 96.0;
        EXPECT_EQ(response.effects[0].bytes, buildMidiFile(expected, c.selection)) << c.selection;
        // Only one drag per press.
        EXPECT_TRUE(movePointer(model, 500, 200).effects.empty());
    }
}

TEST(EditorDrag, NothingToDragShowsWhy)
{
    struct Case {
        const char* what;
        bool emptyResult;
        bool stale;
        int32_t selection;
        const char* status; // null: the status line is left alone
    };
    const Case cases[] = {
        {"empty roll", true, false, 0, nullptr},
        {"proposal older than the settings", false, true, 0, "Genera de nuevo antes de exportar la propuesta."},
        {"no note in the selection", false, false, 2, "(the writer's sentence)"},
    };
    for (const Case& c : cases) {
        EditorModel model = shownPage();
        if (c.emptyResult)
            model.resultPhrase.notes.clear();
        if (!c.emptyResult)
            model.resultPhrase.notes.pop_back(); // no chord notes left
        model.pendingChanges = c.stale;
        model.exportSelection = c.selection;
        model.statusText = "(before)";
        pressPointer(model, kPrimaryButton, 500, kResultY);
        EXPECT_TRUE(movePointer(model, 500, 300).effects.empty()) << c.what;
        if (c.status == nullptr)
            EXPECT_EQ(model.statusText, "(before)") << c.what;
        else if (c.selection == 0)
            EXPECT_EQ(model.statusText, c.status) << c.what;
        else
            EXPECT_NE(model.statusText, "(before)") << c.what;
        EXPECT_EQ(describe(releasePointer(model)), "") << c.what;
    }
}

TEST(DragFile, NamesSayWhatIsDragged)
{
    EXPECT_EQ(dragFileName(false, 0, 120.0f), "korvane-original-120bpm.mid");
    EXPECT_EQ(dragFileName(false, 1, 96.4f), "korvane-1-cercana-96bpm.mid");
    EXPECT_EQ(dragFileName(false, 2, 30.0f), "korvane-2-alternativa-30bpm.mid");
    EXPECT_EQ(dragFileName(false, 3, 239.6f), "korvane-3-explorar-240bpm.mid");
    EXPECT_EQ(dragFileName(true, 3, 100.0f), "korvane-idea-100bpm.mid");
}

TEST(DragFile, CacheFolderFollowsTheBaseDirectoryRules)
{
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/c", "/h", "/c/korvane-assistant/drag"},
        {nullptr, "/h", "/h/.cache/korvane-assistant/drag"},
        {"", "/h", "/h/.cache/korvane-assistant/drag"},
        {"relative", "/h", "/h/.cache/korvane-assistant/drag"},
        {nullptr, nullptr, ""},
        {nullptr, "h", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragCacheFolder(c.xdg, c.home), c.folder) << (c.xdg ? c.xdg : "(unset)");
}

TEST(DragFile, EachDragGetsItsOwnPrivateFolderAndOldOnesArePruned)
{
#ifdef _WIN32
    GTEST_SKIP() << "dragging out of the editor exists only on X11";
#endif
    const test::TempDir temp;
    const std::string folder = (temp.directory() / "cache/korvane-assistant/drag").string();
    const std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd'};
    const std::string first = storeDragFile(folder, "1-1", "korvane-idea-96bpm.mid", bytes);
    EXPECT_EQ(first, folder + "/1-1/korvane-idea-96bpm.mid");
    EXPECT_EQ(test::readBytes(first), bytes);
#ifndef _WIN32
    struct stat status;
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
#endif

    // The same name from another instance does not touch the first file; the same tag twice is refused.
    const std::string second = storeDragFile(folder, "2-1", "korvane-idea-96bpm.mid", {1, 2});
    EXPECT_NE(second, first);
    EXPECT_EQ(test::readBytes(first), bytes);
    EXPECT_THROW(storeDragFile(folder, "2-1", "x.mid", bytes), UserError);
    EXPECT_THROW(storeDragFile(folder, "../x", "x.mid", bytes), UserError);
    EXPECT_THROW(storeDragFile(folder, "3", "../x.mid", bytes), UserError);

    // Something of the user's in the folder is never pruned.
    std::filesystem::create_directory(folder + "/mine");
    for (int i = 3; i < 3 + static_cast<int>(kKeptDragFiles) + 5; ++i)
        storeDragFile(folder, std::to_string(i), "k.mid", bytes);
    const std::vector<std::string> kept = dragSubfolders(folder);
    EXPECT_EQ(kept.size(), kKeptDragFiles);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(folder + "/mine"));
    EXPECT_EQ(kept.back(), folder + "/" + std::to_string(2 + kKeptDragFiles + 5));
}

TEST(DragFile, CacheFoldersMayBeLinksButNotFiles)
{
#ifdef _WIN32
    GTEST_SKIP() << "dragging out of the editor exists only on X11";
#endif
    const test::TempDir temp;
    const std::filesystem::path& root = temp.directory();
    std::filesystem::create_directory(root / "elsewhere");
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "link");
    const std::string path = storeDragFile((root / "link/drag").string(), "1", "k.mid", {1});
    EXPECT_TRUE(std::filesystem::exists(root / "elsewhere/drag/1/k.mid")) << path;

    // A file where a folder should be, or a drag folder that is a link, is refused and left alone.
    std::ofstream(root / "file") << "x";
    EXPECT_THROW(storeDragFile((root / "file/drag").string(), "1", "k.mid", {1}), UserError);
    std::filesystem::create_directory_symlink(root / "elsewhere", root / "link/drag/2");
    EXPECT_THROW(storeDragFile((root / "link/drag").string(), "2", "k.mid", {1}), UserError);
    EXPECT_FALSE(std::filesystem::exists(root / "elsewhere/k.mid"));
    EXPECT_EQ(dragSubfolders((root / "link/drag").string()).size(), 1u) << "a link is never pruned nor kept";
}

TEST(DragFile, UrisArePercentEncoded)
{
    EXPECT_EQ(fileUri("/home/ana/.cache/k-1_x~.mid"), "file:///home/ana/.cache/k-1_x~.mid");
    EXPECT_EQ(fileUri("/tmp/mis ideas/#1%.mid"), "file:///tmp/mis%20ideas/%231%25.mid");
    EXPECT_EQ(fileUri("/tmp/ca\xc3\xb1on"), "file:///tmp/ca%C3%B1on");
}

namespace {

std::string describe(const std::vector<XdndMessage>& messages)
{
    std::string text;
    for (const XdndMessage& m : messages) {
        if (!text.empty())
            text += ", ";
        const std::string window = std::to_string(m.window);
        switch (m.type) {
        case XdndMessage::Type::enter:
            text += "enter " + window + " v" + std::to_string(m.version);
            break;
        case XdndMessage::Type::position:
            text += "position " + window + " " + std::to_string(m.x) + "," + std::to_string(m.y);
            break;
        case XdndMessage::Type::leave:
            text += "leave " + window;
            break;
        case XdndMessage::Type::drop:
            text += "drop " + window + " t" + std::to_string(m.time);
            break;
        }
    }
    return text;
}

} // namespace

TEST(Xdnd, MessageExchangeWithTargets)
{
    // Steps: "m <target> <version> <x>" a move, "s <from> <0|1>" a status, "r" release, "e" escape,
    // "f <from> <0|1>" finished, "t" time out. Each step's messages are joined with " | ", "-" for none.
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        const char* messages;
        XdndSession::Phase phase;
        bool delivered;
    };
    const Case cases[] = {
        {"accepted drop",
         {"m 7 5 10", "s 7 1", "r", "f 7 1"},
         "enter 7 v5, position 7 10,20 | - | drop 7 t9 | -",
         XdndSession::Phase::finished,
         true},
        {"one position in flight; the latest move follows the status",
         {"m 7 5 10", "m 7 5 11", "m 7 5 12", "s 7 1", "s 7 1"},
         "enter 7 v5, position 7 10,20 | - | - | position 7 12,20 | -",
         XdndSession::Phase::dragging,
         false},
        {"release before the status: the drop waits for it",
         {"m 7 5 10", "r", "s 7 1", "f 7 1"},
         "enter 7 v5, position 7 10,20 | - | drop 7 t9 | -",
         XdndSession::Phase::finished,
         true},
        {"release over a target that refuses",
         {"m 7 5 10", "s 7 0", "r"},
         "enter 7 v5, position 7 10,20 | - | leave 7",
         XdndSession::Phase::cancelled,
         false},
        {"release before the refusal",
         {"m 7 5 10", "r", "s 7 0"},
         "enter 7 v5, position 7 10,20 | - | leave 7",
         XdndSession::Phase::cancelled,
         false},
        {"from one target to another and out of both",
         {"m 7 5 10", "s 7 1", "m 8 4 11", "m 0 0 12", "r"},
         "enter 7 v5, position 7 10,20 | - | leave 7, enter 8 v4, position 8 11,20 | leave 8 | -",
         XdndSession::Phase::cancelled,
         false},
        {"escape leaves the target",
         {"m 7 5 10", "s 7 1", "e", "r"},
         "enter 7 v5, position 7 10,20 | - | leave 7 | -",
         XdndSession::Phase::cancelled,
         false},
        {"a status from another window is ignored",
         {"m 7 5 10", "s 8 1", "r", "t"},
         "enter 7 v5, position 7 10,20 | - | - | leave 7",
         XdndSession::Phase::cancelled,
         false},
        {"a target of an old version is no target", {"m 7 2 10", "r"}, "- | -", XdndSession::Phase::cancelled, false},
        {"a newer target speaks version 5",
         {"m 7 9 10"},
         "enter 7 v5, position 7 10,20",
         XdndSession::Phase::dragging,
         false},
        {"finished refused by a version 5 target",
         {"m 7 5 10", "s 7 1", "r", "f 7 0"},
         "enter 7 v5, position 7 10,20 | - | drop 7 t9 | -",
         XdndSession::Phase::finished,
         false},
        {"finished from version 4 has no answer field",
         {"m 7 4 10", "s 7 1", "r", "f 7 0"},
         "enter 7 v4, position 7 10,20 | - | drop 7 t9 | -",
         XdndSession::Phase::finished,
         true},
        {"a drop never finished times out",
         {"m 7 5 10", "s 7 1", "r", "t"},
         "enter 7 v5, position 7 10,20 | - | drop 7 t9 | -",
         XdndSession::Phase::finished,
         false},
    };
    for (const Case& c : cases) {
        XdndSession session;
        std::string all;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            unsigned long a = 0, b = 0, x = 0;
            const std::string& step = c.steps[i];
            std::sscanf(step.c_str() + 1, "%lu %lu %lu", &a, &b, &x);
            std::vector<XdndMessage> out;
            switch (step[0]) {
            case 'm':
                out = xdndPointerMoved(session, a, static_cast<int32_t>(b), static_cast<int32_t>(x), 20, 5);
                break;
            case 's':
                out = xdndStatusReceived(session, a, b != 0);
                break;
            case 'r':
                out = xdndButtonReleased(session, 9);
                break;
            case 'e':
                out = xdndCancelled(session);
                break;
            case 'f':
                xdndFinishedReceived(session, a, b != 0);
                break;
            default:
                out = xdndTimedOut(session);
                break;
            }
            all += (i == 0 ? "" : " | ") + (out.empty() ? "-" : describe(out));
        }
        EXPECT_EQ(all, c.messages) << c.what;
        EXPECT_EQ(session.phase, c.phase) << c.what;
        EXPECT_EQ(session.delivered, c.delivered) << c.what;
    }
}

TEST(Xdnd, SelectionAnswersOnlyTheOfferedTypes)
{
    const std::string uri = "file:///tmp/a%20b.mid";
    EXPECT_EQ(xdndSelectionData("text/uri-list", uri), uri + "\r\n");
    EXPECT_EQ(xdndSelectionData("text/plain", uri), uri);
    EXPECT_EQ(xdndSelectionData("image/png", uri), std::nullopt);
    EXPECT_EQ(xdndSelectionData("", uri), std::nullopt);
}
