/*
 * Follows a MIDI drag out of the editor, from the pointer to the program that receives the file.
 * Presses and moves on an EditorModel return effects, and a dragFile effect names the tab, the
 * export selection, the button and the file. A stored drag gets a tagged folder of its own in a
 * private cache, where older drags are pruned. The Xdnd tests then feed moves, statuses and
 * releases to an XdndSession and compare the messages it sends and the phase it ends in. Effects
 * and messages are turned into text, so that a whole exchange is compared as one line.
 */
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
#include <unistd.h>
#endif

using namespace korvane;

namespace {

// The row of pitch 60 in the fixture below: both rolls show pitches 52 to 72.
constexpr float kSourceNoteY = 360.0f + 12.0f * 100.0f / 21.0f + 2.0f;
// A height in the result roll. No particular row is needed there: a click does nothing and a drag
// takes the whole proposal.
constexpr float kResultY = 540.0f;

// An idea of one note and a proposal with a chord note, at a tempo other than the parameter's.
EditorModel shownPage()
{
    EditorModel model;
    // The last number is the id that a click locks, hence "toggle lock 9" in the expected effects.
    model.sourcePhrase.notes = {note(0.0, 1.0, 60, 9)};
    model.resultPhrase.notes = {note(0.0, 1.0, 60, 9), note(0.0, 2.0, 64, 10000, 1)};
    // Differs from the tempo parameter below on purpose: the expected names say 96bpm, so a name
    // built from the phrase's tempo would fail.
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
    // First half the distance, then all of it. A drag can begin at either step but must show up
    // once in the result.
    for (const float part : {0.5f, 1.0f}) {
        const std::string moved = describe(movePointer(model, x + dx * part, y + dy * part));
        // Moves without an effect add nothing, so the line has no empty entries between the
        // commas.
        if (!moved.empty())
            effects += (effects.empty() ? "" : ", ") + moved;
    }
    const std::string released = describe(releasePointer(model, kPrimaryButton));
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
        // With the range lock armed the same gesture selects notes to lock, and no file is
        // dragged.
        bool rangeArmed;
        const char* effects;
    };
    // kSourceNoteY comes to about 419: pitch 60 is twelve rows of 100/21 below pitch 72, plus 2 to
    // land inside the row. The wobble moves by the threshold on both axes, which is farther in a
    // straight line, and must still be a click.
    const Case cases[] = {
        {"click on a note locks it", 60, kSourceNoteY, 0, 0, false, "toggle lock 9"},
        {"a wobble is still a click", 60, kSourceNoteY, kDragThreshold, -kDragThreshold, false, "toggle lock 9"},
        {"a drag from a note drags the idea", 60, kSourceNoteY, 0, 40, false, "drag korvane-idea-96bpm.mid"},
        {"a drag beside the notes too", 800, 400, -40, 0, false, "drag korvane-idea-96bpm.mid"},
        {"a drag while the range lock is armed is a range", 60, kSourceNoteY, 300, 0, true, "locks 9"},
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
        // A press left over here would let a later move without a button start a drag.
        EXPECT_EQ(model.pressedRoll, EditorModel::RollPress::none) << c.what;
    }
}

TEST(EditorDrag, ADragNamesTheTabWhoseExportItCarries)
{
    struct Case {
        const char* what;
        float y;
        float variation;
        ExportSelection selection;
        // 0 is the original, 1 to 3 are the proposals. A drag from the source roll carries 0 even
        // while proposal 2 is shown.
        int32_t tab;
        const char* fileName;
    };
    const Case cases[] = {
        {"the shown proposal", kResultY, 1, kExportEverything, 1, "korvane-1-cercana-96bpm.mid"},
        {"another proposal, melody only", kResultY, 3, kExportMelodyOnly, 3, "korvane-3-explorar-96bpm.mid"},
        {"the idea is the original tab, whatever tab is shown", 400, 2, kExportChordsOnly, 0, "korvane-idea-96bpm.mid"},
    };
    for (const Case& c : cases) {
        EditorModel model = shownPage();
        model.paramValues[kParamVariation] = c.variation;
        model.exportSelection = c.selection;
        // Stale proposals are the plugin's to refuse, from its own published set.
        model.pendingChanges = true;
        pressPointer(model, kPrimaryButton, 500, c.y);
        // A single jump of 100 is far enough to start the drag, so the response holds the one
        // effect that is examined.
        const EditorResponse response = movePointer(model, 500, c.y - 100);
        ASSERT_EQ(response.effects.size(), 1u) << c.what;
        const EditorEffect& drag = response.effects[0];
        EXPECT_EQ(drag.kind, EditorEffect::Kind::dragFile) << c.what;
        EXPECT_EQ(drag.tab, c.tab) << c.what;
        EXPECT_EQ(drag.exportSelection, c.selection) << c.what;
        // The drag needs the button that began it, because the release of that button is what
        // drops the file.
        EXPECT_EQ(drag.button, kPrimaryButton) << c.what;
        EXPECT_EQ(drag.fileName, c.fileName) << c.what;
        // Only one drag per press.
        EXPECT_TRUE(movePointer(model, 500, 200).effects.empty()) << c.what;
    }

    // An empty roll has nothing to drag.
    EditorModel model = shownPage();
    // The variation is still 1, so it is the missing notes, not the chosen tab, that leave nothing
    // to drag.
    model.resultPhrase.notes.clear();
    pressPointer(model, kPrimaryButton, 500, kResultY);
    EXPECT_TRUE(movePointer(model, 500, 300).effects.empty());
    // Moving away used up the press, so the release is no longer the editor's, even though no drag
    // began.
    EXPECT_EQ(routeRelease(model, kPrimaryButton), PointerReceiver::drag);
}

namespace {

// The editor window's routing, as KorvaneUI does it, with a drag source that holds the pointer from the drag's
// start until its own button goes up. Every event's outcome in one line, " | " between events.
struct RoutedEditor {
    EditorModel model = shownPage();
    // True from the start of the drag until its button goes up. After the drop it is false
    // although the target has not finished, so the editor can be used meanwhile.
    bool dragHolds = false;
    uint32_t dragButton = 0;
    std::string log;

    // An event without an outcome is written as "-", so the entries of the log line up with the
    // steps.
    void note(const std::string& what) { log += (log.empty() ? "" : " | ") + (what.empty() ? std::string("-") : what); }
    void press(uint32_t button, float x, float y)
    {
        // The model does not know whether a drag source holds the pointer, so the routing has to
        // be told. A press that goes to the drag never reaches pressPointer and cannot start an
        // edit.
        if (routePress(model, button, dragHolds) == PointerReceiver::drag)
            return note("to drag");
        note(describe(pressPointer(model, button, x, y)));
    }
    void release(uint32_t button)
    {
        // No hold is passed in here: the model's own record of its press decides who gets the
        // release. That keeps a release with the receiver of its press even if the drag ended in
        // between.
        if (routeRelease(model, button) != PointerReceiver::drag)
            return note(describe(releasePointer(model, button)));
        // Worked out before the hold is cleared, since the log needs it afterwards. Another button
        // going up during the drag, such as 3, leaves the hold in place.
        const bool drops = dragHolds && button == dragButton;
        dragHolds = dragHolds && !drops;
        note(drops ? "drop" : "to drag");
    }
    void move(float x, float y)
    {
        // The model sees none of these moves, so a drag under way cannot turn a knob or start a
        // second drag.
        if (dragHolds)
            return note("drag moves");
        const EditorResponse response = movePointer(model, x, y);
        // The hold begins inside the move that returned the effect, so the next event already goes
        // to the drag.
        for (const EditorEffect& effect : response.effects) {
            if (effect.kind == EditorEffect::Kind::dragFile) {
                dragHolds = true;
                dragButton = effect.button;
            }
        }
        note(describe(response));
    }
};

} // namespace

TEST(EditorDrag, APressAndItsReleaseReachTheSameReceiver)
{
    // Steps: "p <button> <x> <y>" press, "r <button>" release, "m <x> <y>" move. The drag begins when a press on a
    // roll moves far enough; the target never finishes, so the drag stays in the background after the drop.
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        // In the first case the knob's own release has to give "end 4". If it went to the waiting
        // drag, the edit of parameter 4 would stay open and the last move would change it again.
        const char* log;
    };
    const Case cases[] = {
        {"a knob turned while the dropped drag waits: the release ends its edit",
         {"p 1 500 540", "m 500 440", "r 1", "p 1 540 220", "m 540 130", "r 1", "m 540 40"},
         "- | drag korvane-1-cercana-96bpm.mid | drop | begin 4 | set 4=30 | end 4 | -"},
        {"a note clicked while the dropped drag waits is locked, and moving afterwards drags nothing",
         {"p 1 500 540", "m 500 440", "r 1", "p 1 60 " + std::to_string(kSourceNoteY), "r 1", "m 200 300"},
         "- | drag korvane-1-cercana-96bpm.mid | drop | - | toggle lock 9 | -"},
        {"another button during the drag is the drag's and does not drop",
         {"p 1 500 540", "m 500 440", "p 3 540 220", "r 3", "m 500 400", "r 1"},
         "- | drag korvane-1-cercana-96bpm.mid | to drag | to drag | drag moves | drop"},
        {"a middle press while a knob is held is ignored, and only the knob's button ends it",
         {"p 1 540 220", "p 3 750 220", "r 3", "m 540 130", "r 1"},
         "begin 4 | - | - | set 4=30 | end 4"},
        {"the drag's button pressed again after the drop is the editor's",
         {"p 1 500 540", "m 500 440", "r 1", "p 1 500 540", "r 1", "m 500 300"},
         "- | drag korvane-1-cercana-96bpm.mid | drop | - | - | -"},
    };
    for (const Case& c : cases) {
        RoutedEditor editor;
        for (const std::string& step : c.steps) {
            float a = 0, b = 0, d = 0;
            // Reading starts after the letter. A press uses all three numbers, as button, x and y;
            // a move has x and y in the first two; a release has the button alone. Numbers that
            // are missing stay 0.
            std::sscanf(step.c_str() + 1, "%f %f %f", &a, &b, &d);
            if (step[0] == 'p')
                editor.press(static_cast<uint32_t>(a), b, d);
            else if (step[0] == 'r')
                editor.release(static_cast<uint32_t>(a));
            else
                editor.move(a, b);
        }
        EXPECT_EQ(editor.log, c.log) << c.what;
        // -1 means that no knob is being turned. Each script ends with all buttons up, so neither
        // an edit nor a roll press may remain.
        EXPECT_EQ(editor.model.dragParam, -1) << c.what;
        EXPECT_EQ(editor.model.pressedRoll, EditorModel::RollPress::none) << c.what;
    }
}

TEST(DragFile, NamesSayWhatIsDragged)
{
    // The tempo is rounded to a whole number, 96.4 to 96 and 239.6 to 240. With the first argument
    // true the name says "idea" and the variation, 3 in the last line, plays no part.
    EXPECT_EQ(dragFileName(false, 0, 120.0f), "korvane-original-120bpm.mid");
    EXPECT_EQ(dragFileName(false, 1, 96.4f), "korvane-1-cercana-96bpm.mid");
    EXPECT_EQ(dragFileName(false, 2, 30.0f), "korvane-2-alternativa-30bpm.mid");
    EXPECT_EQ(dragFileName(false, 3, 239.6f), "korvane-3-explorar-240bpm.mid");
    EXPECT_EQ(dragFileName(true, 3, 100.0f), "korvane-idea-100bpm.mid");
}

TEST(DragFile, CacheFolderFollowsTheBaseDirectoryRules)
{
    // An XDG value counts if it is an absolute path; unset, empty or relative, it gives way to
    // .cache under the home folder. A home that is missing or relative, like "h", leaves an empty
    // base.
    struct Case {
        const char* xdg;
        const char* home;
        const char* base;
    };
    const Case cases[] = {
        {"/c", "/h", "/c"},     {nullptr, "/h", "/h/.cache"}, {"", "/h", "/h/.cache"}, {"relative", "/h", "/h/.cache"},
        {nullptr, nullptr, ""}, {nullptr, "h", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dragCacheBase(c.xdg, c.home), c.base) << (c.xdg ? c.xdg : "(unset)");
}

TEST(DragFile, OnlyTheDragsOwnNamesCount)
{
    // A tag is two numbers joined by one hyphen. A dated folder such as 2024-01-01 has two
    // hyphens, so it is not taken for a drag's.
    for (const char* name : {"1-2", "123456-987654321"})
        EXPECT_TRUE(isDragTag(name)) << name;
    for (const char* name : {"", "1", "-1", "1-", "2024-01-01", "1-2a", "mine"})
        EXPECT_FALSE(isDragTag(name)) << name;
    for (const char* name : {"korvane-idea-96bpm.mid", "korvane-original-120bpm.mid", "korvane-3-explorar-240bpm.mid"})
        EXPECT_TRUE(isDragFileName(name)) << name;
    // Each name misses in one place: the prefix, the tempo's digits, a known kind, or the end
    // right after ".mid".
    for (const char* name : {"k.mid", "korvane-idea-bpm.mid", "korvane-tesis-96bpm.mid", "korvane-idea-96bpm.mid.txt",
                             "notas.txt", "korvane-4-otra-96bpm.mid"})
        EXPECT_FALSE(isDragFileName(name)) << name;
}

#ifndef _WIN32

namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself and not at its target. The value for a failure has bits outside
// 07777, so it cannot equal the mode of a file that exists.
uint32_t modeOf(const fs::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xffffffffu;
}

// Every file and folder under a folder, links not followed, as sorted relative paths.
std::vector<std::string> treeOf(const fs::path& folder)
{
    std::vector<std::string> tree;
    std::error_code error;
    // The iterator does not enter linked folders unless told to. Errors go into the error code, so
    // an unreadable folder ends the walk with the entries found so far and throws nothing.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        tree.push_back(fs::relative(it->path(), folder).string());
    // The order of the walk is not specified, and two snapshots of the same tree have to compare
    // equal.
    std::sort(tree.begin(), tree.end());
    return tree;
}

// A victim's folder of the kind a planted link aims at: dated folders, each with a file.
void makeDatedFolders(const fs::path& folder)
{
    // Gives 40 folders with one file each, 80 entries in a tree listing, which the pruning test
    // counts.
    for (int day = 1; day <= 40; ++day) {
        const fs::path dated = folder / ("2024-01-" + std::to_string(day));
        fs::create_directories(dated);
        std::ofstream(dated / "notas.txt") << "mio";
    }
}

} // namespace

#endif

TEST(DragFile, TheCacheIsTheUsersOwnOrNothingIsWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "dragging out of the editor exists only on X11";
#else
    const std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd'};
    const std::string name = "korvane-idea-96bpm.mid";
    // Each case prepares <temp>/cache, the base, and may plant things; "victim" is another folder that must stay.
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture and work from the two
        // folders alone. Both exist when it is called, and the base is still empty.
        void (*prepare)(const fs::path& base, const fs::path& victim);
        const char* refusal; // null: stored
    };
    const Case cases[] = {
        {"a fresh cache is made private", [](const fs::path&, const fs::path&) {}, nullptr},
        {"an existing private cache is used",
         [](const fs::path& base, const fs::path&) {
             // create_directories follows the umask, so the 0700 that counts as private is set
             // explicitly on both levels.
             fs::create_directories(base / "korvane-assistant/drag");
             fs::permissions(base / "korvane-assistant", fs::perms::owner_all);
             fs::permissions(base / "korvane-assistant/drag", fs::perms::owner_all);
         },
         nullptr},
        {"the base itself may be a link: the user put the cache there",
         [](const fs::path& base, const fs::path& victim) {
             // Replaces the empty base by a link into the victim's folder. The drags are then
             // stored there rightly, so the check of the victim's tree has to leave this case out.
             fs::remove(base);
             fs::create_directory(victim / "disco");
             fs::create_directory_symlink(victim / "disco", base);
         },
         nullptr},
        {"a planted link as the drag folder, to dated folders",
         [](const fs::path& base, const fs::path& victim) {
             // The application folder is real and private here, which leaves the link below it as
             // the one reason to refuse.
             fs::create_directories(base / "korvane-assistant");
             fs::permissions(base / "korvane-assistant", fs::perms::owner_all);
             fs::create_directory_symlink(victim, base / "korvane-assistant/drag");
         },
         kDragCannotPrepare},
        {"a planted link as the application folder",
         [](const fs::path& base, const fs::path& victim) {
             // The link leads to a folder that does contain "drag", so following it would find the
             // expected layout with the user's folders inside.
             fs::create_directories(victim / "drag");
             makeDatedFolders(victim / "drag");
             fs::create_directory_symlink(victim, base / "korvane-assistant");
         },
         kDragCannotPrepare},
        {"a drag folder made by another user",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "korvane-assistant/drag");
             // Giving a folder to another user needs privileges, so without them this case fails.
             // The assertion leaves just the lambda; the loop below looks for the failure and ends
             // the test.
             ASSERT_EQ(::chown((base / "korvane-assistant/drag").c_str(), ::geteuid() + 4242, ::getegid()), 0);
         },
         kDragFolderNotPrivate},
        {"an application folder that others may write in",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "korvane-assistant/drag");
             // Mode 0770: the owner is right, but members of the group could add or replace
             // entries.
             fs::permissions(base / "korvane-assistant", fs::perms::owner_all | fs::perms::group_all);
         },
         kDragFolderNotPrivate},
        {"a drag folder that anybody may write in",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "korvane-assistant/drag");
             fs::permissions(base / "korvane-assistant/drag", fs::perms::all);
         },
         kDragFolderNotPrivate},
        {"a file in a folder's place",
         [](const fs::path& base, const fs::path&) {
             fs::create_directories(base / "korvane-assistant");
             std::ofstream(base / "korvane-assistant/drag") << "x";
         },
         kDragCannotPrepare},
    };
    for (const Case& c : cases) {
        const test::TempDir temp;
        const fs::path base = temp.directory() / "cache";
        const fs::path victim = temp.directory() / "Documentos";
        fs::create_directories(base);
        fs::create_directories(victim);
        makeDatedFolders(victim);
        c.prepare(base, victim);
        if (testing::Test::HasFatalFailure())
            return;
        // Taken after prepare, which changes both trees itself; from here on any difference comes
        // from storing the drags.
        const std::vector<std::string> victimBefore = treeOf(victim);
        const std::vector<std::string> baseBefore = treeOf(base);
        // Enough drags that pruning has work to do.
        std::string refusal;
        // Three more drags than are kept, each with its own tag, from "7-0" upwards. The first
        // refusal ends the loop, and its text is compared below.
        for (int i = 0; i < static_cast<int>(kKeptDragFiles) + 3 && refusal.empty(); ++i) {
            try {
                const std::string path = storeDragFile(base.string(), "7-" + std::to_string(i), name, bytes);
                EXPECT_EQ(test::readBytes(path), bytes) << c.what;
                EXPECT_EQ(modeOf(path), 0600u) << c.what;
                // The folder named by the tag, made for this one drag, has to be closed to others
                // as well as the file in it.
                EXPECT_EQ(modeOf(fs::path(path).parent_path()), 0700u) << c.what;
            } catch (const UserError& error) {
                refusal = error.what();
            }
        }
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, "") << c.what;
            EXPECT_EQ(modeOf(base / "korvane-assistant/drag") & 0777, 0700u) << c.what;
            // Exactly the limit is left, so the three surplus drags were pruned along the way.
            EXPECT_EQ(dragSubfolders(base.string()).size(), kKeptDragFiles) << c.what;
        } else {
            EXPECT_EQ(refusal, c.refusal) << c.what;
            // A refusal must come before the first write: not even an empty folder for the tag may
            // appear.
            EXPECT_EQ(treeOf(base), baseBefore) << c.what << ": nothing written";
        }
        // canonical resolves the link, so this skips the one case whose base is victim/disco and
        // checks the victim's tree in the others.
        if (victim / "disco" != fs::canonical(base)) {
            EXPECT_EQ(treeOf(victim), victimBefore) << c.what << ": nothing removed";
        }
    }
#endif
}

TEST(DragFile, PruningRemovesOnlyWhatDragsMade)
{
#ifdef _WIN32
    GTEST_SKIP() << "dragging out of the editor exists only on X11";
#else
    const test::TempDir temp;
    const fs::path base = temp.directory();
    const fs::path cache = base / "korvane-assistant/drag";
    const std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd'};
    // The path is made of the base, the application and drag folders, the tag and the name, so
    // equal names do not collide as long as the tags differ.
    const std::string first = storeDragFile(base.string(), "1-1", "korvane-idea-96bpm.mid", bytes);
    EXPECT_EQ(first, (cache / "1-1/korvane-idea-96bpm.mid").string());
    // The same name from another instance does not touch the first file; the same tag twice is refused, and so
    // are names the drag never gives.
    const std::string second = storeDragFile(base.string(), "2-1", "korvane-idea-96bpm.mid", {1, 2});
    EXPECT_EQ(test::readBytes(first), bytes);
    EXPECT_THROW(storeDragFile(base.string(), "2-1", "korvane-idea-96bpm.mid", bytes), UserError);
    EXPECT_THROW(storeDragFile(base.string(), "../x", "korvane-idea-96bpm.mid", bytes), UserError);
    EXPECT_THROW(storeDragFile(base.string(), "3-1", "../korvane-idea-96bpm.mid", bytes), UserError);

    // Planted among the drags: the user's own folders and files, a drag folder holding something else too, a link
    // with a drag's name to dated folders, and a drag folder of another user.
    fs::create_directory(cache / "mine");
    makeDatedFolders(cache / "mine");
    // This folder has a drag's tag but holds more than the drag's file. Pruning takes the drag's
    // file and has to leave the other one, and so the folder.
    std::ofstream(cache / "2-1/notas.txt") << "mio";
    makeDatedFolders(base / "Documentos");
    // "0-0" passes for a tag, so the name alone would not spare it. Removing through the link
    // would empty the user's folder, whose tree is compared at the end.
    fs::create_directory_symlink(base / "Documentos", cache / "0-0");
    fs::create_directory(cache / "0-1");
    std::ofstream(cache / "0-1/korvane-idea-96bpm.mid") << "x";
    // Needs the privilege to change owners. The file inside has a valid drag name, so the owner is
    // what sets this folder apart.
    ASSERT_EQ(::chown((cache / "0-1").c_str(), ::geteuid() + 4242, ::getegid()), 0);
    const std::vector<std::string> documents = treeOf(base / "Documentos");

    // Stores kKeptDragFiles + 5 drags, with tags from "3-9" up to 2 + kKeptDragFiles + 5, the
    // number expected at the end of the list below: the newest comes last.
    for (int i = 3; i < 3 + static_cast<int>(kKeptDragFiles) + 5; ++i)
        storeDragFile(base.string(), std::to_string(i) + "-9", "korvane-1-cercana-96bpm.mid", bytes);
    const std::vector<std::string> kept = dragSubfolders(base.string());
    // The drag folder holding the user's file stays, and counts among the kept ones while it is among the newest.
    EXPECT_GE(kept.size(), kKeptDragFiles);
    EXPECT_LE(kept.size(), kKeptDragFiles + 1);
    EXPECT_EQ(kept.back(), (cache / (std::to_string(2 + kKeptDragFiles + 5) + "-9")).string());
    // Held nothing but its drag file, so the folder goes too.
    EXPECT_FALSE(fs::exists(cache / "1-1"));
    EXPECT_TRUE(fs::exists(cache / "2-1/notas.txt"));
    EXPECT_FALSE(fs::exists(cache / "2-1/korvane-idea-96bpm.mid"));
    // The 40 dated folders and their 40 files are all still there.
    EXPECT_EQ(treeOf(cache / "mine").size(), 80u);
    EXPECT_TRUE(fs::is_symlink(cache / "0-0"));
    EXPECT_EQ(treeOf(base / "Documentos"), documents);
    EXPECT_TRUE(fs::exists(cache / "0-1/korvane-idea-96bpm.mid"));
#endif
}

TEST(DragFile, UrisArePercentEncoded)
{
    // Letters, digits, "/", ".", "-", "_" and "~" stay as they are.
    EXPECT_EQ(fileUri("/home/ana/.cache/k-1_x~.mid"), "file:///home/ana/.cache/k-1_x~.mid");
    // The percent sign needs encoding as much as the space does: left alone, the receiver would
    // decode it together with the characters that follow.
    EXPECT_EQ(fileUri("/tmp/mis ideas/#1%.mid"), "file:///tmp/mis%20ideas/%231%25.mid");
    // Encoding goes byte by byte, so the letter that takes two bytes in UTF-8 becomes two escapes.
    EXPECT_EQ(fileUri("/tmp/ca\xc3\xb1on"), "file:///tmp/ca%C3%B1on");
}

namespace {

// An overload beside the one for editor responses, chosen by the argument's type. An empty list
// gives an empty string, which the caller turns into "-".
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
        // Separate from the phase: a drop that the target refuses or never answers also ends as
        // finished, but not as delivered.
        bool delivered;
    };
    // In the first case the move sends enter and position, the status sends nothing, the release
    // sends the drop, and the finished message marks it as delivered. Without an accepting status
    // the release sends no drop: it waits, or ends in a leave if the target has refused.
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
            // The second number is the version in a move and the answer in a status or finished
            // step. Target 0 stands for no window, as when the pointer leaves all targets. Numbers
            // that are missing stay 0.
            std::sscanf(step.c_str() + 1, "%lu %lu %lu", &a, &b, &x);
            std::vector<XdndMessage> out;
            switch (step[0]) {
            case 'm':
                // The y of 20 and the time of 5 are fixed, so every expected position ends in
                // ",20".
                out = xdndPointerMoved(session, a, static_cast<int32_t>(b), static_cast<int32_t>(x), 20, 5);
                break;
            case 's':
                out = xdndStatusReceived(session, a, b != 0);
                break;
            case 'r':
                // 9 is the time of the release, and the drop carries it as "t9" even when it is
                // sent later, on the arrival of the status. The session has to remember it until
                // then.
                out = xdndButtonReleased(session, 9);
                break;
            case 'e':
                out = xdndCancelled(session);
                break;
            case 'f':
                // Returns no messages, so `out` stays empty and the step appears as "-".
                xdndFinishedReceived(session, a, b != 0);
                break;
            default:
                out = xdndTimedOut(session);
                break;
            }
            // The separator depends on the step's index and not on the text so far, so silent
            // steps keep their place.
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
    // A text/uri-list ends each entry with CR LF, while plain text gets the URI alone. Any other
    // type has no value, which is different from an empty string.
    EXPECT_EQ(xdndSelectionData("text/uri-list", uri), uri + "\r\n");
    EXPECT_EQ(xdndSelectionData("text/plain", uri), uri);
    EXPECT_EQ(xdndSelectionData("image/png", uri), std::nullopt);
    EXPECT_EQ(xdndSelectionData("", uri), std::nullopt);
}

TEST(Xdnd, SelectionRequestsAreAnsweredOnlyForThisDragAndOnlyFromTheServer)
{
    struct Case {
        const char* what;
        uint64_t selectionTime;
        XdndSession::Phase phase;
        // True for an event that some client made with SendEvent, false for one from the X server
        // itself.
        bool sentByClient;
        // 0 is X's CurrentTime, which carries no real time; it is accepted as long as the drag
        // lasts.
        uint64_t time;
        bool answered;
    };
    using Phase = XdndSession::Phase;
    // X times are 32-bit milliseconds that wrap around, so the difference decides. From 0xffffff00
    // to 0x10 is 0x110, or 272 ms later. From 0x10 to 0x90000000 is more than half the range, so
    // it counts as earlier and is refused.
    const Case cases[] = {
        {"the drop's own time", 1000, Phase::dropped, false, 1000, true},
        {"a later time while dragging", 1000, Phase::dragging, false, 1500, true},
        {"CurrentTime while the drag lasts", 1000, Phase::dropped, false, 0, true},
        {"a time before the drag", 1000, Phase::dropped, false, 999, false},
        {"sent by a client", 1000, Phase::dropped, true, 1000, false},
        {"after the target finished", 1000, Phase::finished, false, 1000, false},
        {"after a cancel", 1000, Phase::cancelled, false, 1000, false},
        {"the clock wrapped since the drag began", 0xffffff00u, Phase::dropped, false, 0x10, true},
        {"far ahead is before, wrapped", 0x10, Phase::dropped, false, 0x90000000u, false},
    };
    for (const Case& c : cases) {
        XdndSession session;
        session.selectionTime = c.selectionTime;
        session.phase = c.phase;
        EXPECT_EQ(xdndAnswersSelectionRequest(session, c.sentByClient, c.time), c.answered) << c.what;
    }
}

TEST(Xdnd, ThePointerIsTheDragsOnlyUntilItsButtonGoesUp)
{
    XdndSession session;
    // A new session holds the pointer at once, before it has met any target.
    EXPECT_TRUE(xdndHoldsPointer(session));
    xdndPointerMoved(session, 7, 5, 10, 20, 5);
    EXPECT_TRUE(xdndHoldsPointer(session));
    // Released while the status is awaited: the drop is still to come, but the button is up.
    xdndButtonReleased(session, 5);
    EXPECT_FALSE(xdndHoldsPointer(session));
    xdndStatusReceived(session, 7, true);
    EXPECT_EQ(session.phase, XdndSession::Phase::dropped);
    EXPECT_FALSE(xdndHoldsPointer(session));
    // A dropped session is not over: it still waits for the target to finish or for the time-out.
    EXPECT_FALSE(xdndOver(session));
}
