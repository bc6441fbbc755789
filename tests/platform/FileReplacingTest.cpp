/*
 * Runs writeFileReplacing on real files in a temporary folder and checks both ends of its
 * contract: after success the target holds the new bytes, after failure it still holds the old
 * ones, and no temporary file of its own stays behind. The outcome helpers turn a UserError into
 * its text, so tables can compare messages. writeFileReplacingThrough takes the temporary name
 * from the caller, which lets a test occupy that name beforehand. The remaining tests cover
 * isSameFile and long or non-ASCII names; those that need permissions, signals or fork are built
 * on POSIX systems alone.
 */
#include "platform/FileReplacing.hpp"

#include "TempDir.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiReader.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace korvane;
using namespace korvane::test;

namespace {

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
// Fifty copies of one byte; with braces it would be a vector of two elements. The length has to
// stay above the 10-byte limit that ShortWriteKeepsTheTarget sets.
const std::vector<uint8_t> kNew(50, 0x4D);

std::string writeOutcome(const std::string& target, const std::vector<uint8_t>& bytes)
{
    try {
        writeFileReplacing(target, bytes);
        return "written";
    } catch (const UserError& error) {
        return error.what();
    }
}

// Takes the temporary path as an argument because the test must know it before the write starts.
std::string writeThroughOutcome(const std::string& target, const std::string& temporary)
{
    try {
        writeFileReplacingThrough(target, temporary, kNew);
        return "written";
    } catch (const UserError& error) {
        return error.what();
    }
}

#ifndef _WIN32
// Lowers the file size limit for the life of the object, so that writes beyond it fail the way a full disk does.
class FileSizeLimit {
public:
    // The limit covers any file the process writes, test reports included, so the object should
    // live just around the write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process. Once it is ignored, the write past the limit
        // returns an error that the code under test can handle.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit goes down. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Comes after the limit is back, so no write can meet the lowered limit with the default
        // handler in place.
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};
#endif

} // namespace

TEST(FileReplacing, CreatesOrReplacesTheTargetAndLeavesNothingElse)
{
    TempDir dir;
    const std::string target = dir.file("song.mid");
    EXPECT_EQ(writeOutcome(target, kOld), "written");
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(writeOutcome(target, kNew), "written");
    EXPECT_EQ(readBytes(target), kNew);
    // Nothing but the target is listed after creating and then replacing it, so both paths clean
    // up their temporary file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});

    // The old file is replaced, not rewritten: a second name for it still sees the old bytes.
    const std::string link = dir.file("link.mid");
    std::filesystem::create_hard_link(target, link);
    EXPECT_EQ(writeOutcome(target, kOld), "written");
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(readBytes(link), kNew);
}

TEST(FileReplacing, TemporaryFileLiesBesideTheTarget)
{
    EXPECT_EQ(temporaryPathFor("/a/b/song.mid", 123456789), "/a/b/song.mid.korvane-123456789.tmp");
    EXPECT_EQ(temporaryPathFor("song.mid", 0), "song.mid.korvane-0.tmp");
    // A name the suffix would push past the file system's limit gets a short temporary name in the same folder.
    EXPECT_EQ(temporaryPathFor("/a/b/" + std::string(241, 'x'), 42), "/a/b/.korvane-42.tmp");
    // The suffix ".korvane-42.tmp" has 15 characters: 241 + 15 = 256, one more than the usual
    // limit of 255 for a name. The short form drops the target's name altogether.
    EXPECT_EQ(temporaryPathFor(std::string(241, 'x'), 42), ".korvane-42.tmp");
}

TEST(FileReplacing, AnyNameTheFileSystemTakesCanBeWritten)
{
    TempDir dir;
    // The length includes ".mid". At 255 no suffix fits at all, so the write depends on the short
    // temporary name.
    for (const size_t length : {200, 230, 255}) {
        const std::string target = dir.file(std::string(length - 4, 'n') + ".mid");
        EXPECT_EQ(writeOutcome(target, kOld), "written") << length;
        EXPECT_EQ(writeOutcome(target, kNew), "written") << length;
        EXPECT_EQ(readBytes(target), kNew) << length;
    }
    // One file per length, with no temporary file among them.
    EXPECT_EQ(dir.entries().size(), 3u);
}

#ifndef _WIN32
TEST(FileReplacing, ReplacingKeepsThePermissionBits)
{
    TempDir dir;
    struct Case {
        mode_t before;
    } cases[] = {{0600}, {0640}, {0644}, {0700}, {0444}};
    for (const Case& c : cases) {
        const std::string target = dir.file("song.mid");
        writeBytes(target, kOld);
        // Set after the content is written, since 0444 would keep an ordinary user from writing
        // it. Such a read-only target can still be replaced, because that takes write permission
        // on the folder, not on the file.
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
        EXPECT_EQ(writeOutcome(target, kNew), "written");
        struct stat status;
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        // The mask drops the file type and keeps the permission bits together with setuid, setgid
        // and sticky.
        EXPECT_EQ(status.st_mode & 07777, c.before) << std::oct << c.before;
        EXPECT_EQ(readBytes(target), kNew);
        ::unlink(target.c_str());
    }
}

#endif

TEST(FileReplacing, FailuresKeepTheOldTargetAndRemoveTheTemporaryFile)
{
    TempDir dir;
    writeBytes(dir.file("old.mid"), kOld);
    writeBytes(dir.file("plain"), kOld);
    std::filesystem::create_directory(dir.file("folder"));
    writeBytes(dir.file("folder/inside.mid"), kOld);
    // "No se pudo guardar" is the message when the temporary file cannot be created, "No se pudo
    // finalizar" when it cannot take the target's place. A directory as target fails at the second
    // step, since a file can still be created beside it. The name of 256 characters also gets that
    // far, thanks to the short temporary name.
    struct Case {
        const char* name;
        std::string target;
        const char* message;
    } cases[] = {
        {"empty target", "", "Elige un archivo de destino."},
        {"target is a directory", dir.file("folder"), "No se pudo finalizar el archivo MIDI."},
        {"directory does not exist", dir.file("missing/song.mid"), "No se pudo guardar el MIDI."},
        {"a file where a directory belongs", dir.file("plain/song.mid"), "No se pudo guardar el MIDI."},
        {"name too long for any file", dir.file(std::string(256, 'x')), "No se pudo finalizar el archivo MIDI."},
        {"embedded NUL", dir.file("old.mid") + std::string(1, '\0') + "x", "No se pudo guardar el MIDI."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeOutcome(c.target, kNew), c.message) << c.name;
    // The list is the same as before the loop: no leftovers from the failed writes, and no
    // "missing" folder created on the way.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "old.mid", "plain"}));
    // Also covers the embedded NUL: a path cut at that byte would name old.mid and replace it.
    EXPECT_EQ(readBytes(dir.file("old.mid")), kOld);
    EXPECT_EQ(readBytes(dir.file("plain")), kOld);
    EXPECT_EQ(readBytes(dir.file("folder/inside.mid")), kOld);
}

#ifndef _WIN32
TEST(FileReplacing, UnwritableDirectoryKeepsTheTarget)
{
    TempDir dir;
    // The child below runs as another user and has to pass through this folder. Otherwise the
    // write would fail here and not at the read-only one.
    ASSERT_EQ(::chmod(dir.directory().c_str(), 0755), 0);
    const std::string locked = dir.file("locked");
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    const std::string target = locked + "/song.mid";
    writeBytes(target, kOld);
    // Entering and listing stay allowed, but no file can be created or renamed inside.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    const char* const expected = "No se pudo guardar el MIDI.";
    if (::geteuid() != 0) {
        EXPECT_EQ(writeOutcome(target, kNew), expected);
    } else {
        // Permission bits do not stop root, so the export runs in a child that gives up its privileges first.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Groups and group id go first, because after setuid the process no longer has the
            // right to change them. Exit code 2 means the privileges could not be dropped, 0 the
            // expected message and 1 any other outcome. _exit ends the child without running
            // destructors or the test framework's own exit work, which belong to the parent.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(writeOutcome(target, kNew) == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit code, so this is checked before WEXITSTATUS is
        // read.
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "root cannot drop its privileges here, and permission bits do not stop root";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the export into a read-only directory did not fail as expected";
    }
    EXPECT_EQ(readBytes(target), kOld);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(locked))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"song.mid"});
}

TEST(FileReplacing, ShortWriteKeepsTheTarget)
{
    TempDir dir;
    const std::string target = dir.file("song.mid");
    writeBytes(target, kOld);
    {
        // Lets 10 of the 50 bytes through, so the write fails after it has begun. The block ends
        // before the checks, which then run under the normal limit.
        const FileSizeLimit limit(10);
        EXPECT_EQ(writeOutcome(target, kNew), "No se completo la exportacion.");
    }
    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});
}

#endif

TEST(FileReplacing, NeverUsesWhatAlreadySitsAtTheTemporaryName)
{
    TempDir dir;
    const std::string target = dir.file("song.mid");
    // The fixed number 42 makes the name known in advance, so the test can put something there.
    const std::string temporary = temporaryPathFor(target, 42);
    const std::string victim = dir.file("victim.mid");
    writeBytes(target, kOld);
    writeBytes(victim, kOld);

    writeBytes(temporary, kOld);
    EXPECT_EQ(writeThroughOutcome(target, temporary), "No se pudo guardar el MIDI.") << "a file";
    // The file found at that name is neither overwritten nor deleted in the clean-up, since the
    // write did not create it.
    EXPECT_EQ(readBytes(temporary), kOld);
    std::filesystem::remove(temporary);

#ifndef _WIN32
    // Opening through this link would overwrite victim.mid, which is checked at the end.
    ASSERT_EQ(::symlink(victim.c_str(), temporary.c_str()), 0);
    EXPECT_EQ(writeThroughOutcome(target, temporary), "No se pudo guardar el MIDI.") << "a link to a file";
    ::unlink(temporary.c_str());

    // An open that follows links would create nowhere.mid here; the folder listing below shows
    // that it does not appear.
    ASSERT_EQ(::symlink(dir.file("nowhere.mid").c_str(), temporary.c_str()), 0);
    EXPECT_EQ(writeThroughOutcome(target, temporary), "No se pudo guardar el MIDI.") << "a dangling link";
    ::unlink(temporary.c_str());
#endif

    EXPECT_EQ(readBytes(target), kOld);
    EXPECT_EQ(readBytes(victim), kOld);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"song.mid", "victim.mid"}));

    // With the name free again the same call succeeds, so the refusals above came from what
    // occupied it.
    EXPECT_EQ(writeThroughOutcome(target, temporary), "written");
    EXPECT_EQ(readBytes(target), kNew);
}

#ifndef _WIN32
TEST(FileReplacing, IsSameFileComparesIdentities)
{
    TempDir dir;
    const std::string file = dir.file("a.mid");
    writeBytes(file, kOld);
    writeBytes(dir.file("b.mid"), kOld);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::link(file.c_str(), dir.file("hard.mid").c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), dir.file("soft.mid").c_str()), 0);
    // Opening a pipe for reading normally waits for a writer. A comparison that opened its files
    // that way would hang here instead of failing.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    const std::string root = dir.directory().string();
    // Two equal texts count as the same file even with nothing on disk, except when empty.
    // Differing texts are the same when they lead to one existing file, through links or dots in
    // the path; equal content does not count.
    struct Case {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"equal texts, nothing on disk", "/no/such/file.mid", "/no/such/file.mid", true},
        {"empty path", "", "", false},
        {"one empty path", file, "", false},
        {"hard link", file, dir.file("hard.mid"), true},
        {"dot in the path", file, root + "/./a.mid", true},
        {"dot-dot in the path", root + "/sub/../a.mid", file, true},
        {"symbolic link", dir.file("soft.mid"), file, true},
        {"equal content, other file", file, dir.file("b.mid"), false},
        {"target not there yet", file, dir.file("new.mid"), false},
        {"neither there", dir.file("x.mid"), dir.file("y.mid"), false},
        {"pipe without writer", dir.file("pipe"), root + "/./pipe", true},
        {"pipe and a file", dir.file("pipe"), file, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSameFile(c.a, c.b), c.same) << c.name;
}
#else
TEST(FileReplacing, IsSameFileComparesIdentities)
{
    TempDir dir;
    const std::string root = dir.directory().string();
    const std::string file = root + "\\a.mid";
    writeBytes(file, kOld);
    writeBytes(root + "\\b.mid", kOld);
    std::filesystem::create_directory(root + "\\sub");
    std::filesystem::create_hard_link(file, root + "\\hard.mid");
    // Windows ignores letter case and takes both slashes, so differing texts can name one file.
    // Both paths of the last case are device names, with no file on disk to compare, and the
    // expected answer is false.
    struct Case {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"letter case", file, root + "\\A.MID", true},
        {"forward slashes", file, root + "/a.mid", true},
        {"dot-dot in the path", root + "\\sub\\..\\a.mid", file, true},
        {"hard link", file, root + "\\hard.mid", true},
        {"equal content, other file", file, root + "\\b.mid", false},
        {"target not there yet", file, root + "\\new.mid", false},
        {"a device name", root + "\\nul", root + "\\NUL.mid", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSameFile(c.a, c.b), c.same) << c.name;
}
#endif

// Paths are UTF-8 text everywhere; on Windows they reach the file API as UTF-16.
TEST(FileReplacing, FoldersAndNamesBeyondAscii)
{
    TempDir dir;
    for (const std::string& name :
         std::vector<std::string>{"M\xc3\xbasica", "\xe9\x9f\xb3\xe6\xa5\xbd", "ni\xc3\xb1o \xe2\x99\xab"}) {
        const std::string folder = files::joinPath(dir.directory().string(), name);
        // Creates the folder and a subfolder of the same name inside it. The ".." path below needs
        // that subfolder to exist, as POSIX systems look up each part of a path.
        ASSERT_TRUE(files::createDirectories(files::joinPath(folder, name))) << name;
        const std::string target = files::joinPath(folder, name + ".mid");
        EXPECT_EQ(writeOutcome(target, kOld), "written") << name;
        EXPECT_EQ(writeOutcome(target, kNew), "written") << name;
        // readMidiFile returns the raw bytes without parsing them, so fifty equal bytes will do.
        // Reading through it shows that reader and writer take a non-ASCII path to the same file.
        EXPECT_EQ(readMidiFile(target), kNew) << name;
        EXPECT_TRUE(isSameFile(target, files::joinPath(files::joinPath(folder, name), "../" + name + ".mid"))) << name;
        // The subfolder and the target differ by ".mid" alone, and one is a directory.
        EXPECT_FALSE(isSameFile(target, files::joinPath(folder, name))) << name;
    }
}
