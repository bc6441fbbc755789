#include "ui/FileDialogs.hpp"
#include "ui/DragFile.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

using namespace korvane;

namespace {

constexpr const char* kRefused = "<refused>";

std::string shown(const std::optional<std::string>& path)
{
    return path ? *path : kRefused;
}

} // namespace

// A desktop portal answers with a URI; the path it names reaches the plugin byte for byte, and nothing that
// names no local file becomes a path.
TEST(FileDialogs, FileUrisDecodeToTheLocalPathTheyName)
{
    struct Case {
        std::string uri;
        std::string path;
    };
    const Case cases[] = {
        {"file:///home/u/idea.mid", "/home/u/idea.mid"},
        // Every escaped byte, in either letter case of hex, and the bytes read as the name's own.
        {"file:///home/u/M%C3%BAsica/exportaci%c3%b3n.mid", "/home/u/Música/exportación.mid"},
        {"file:///home/u/%E6%97%8B%E5%BE%8B.mid", "/home/u/旋律.mid"},
        {"file:///a/%41%7e%25%20%23%3F%5C.mid", "/a/A~% #?\\.mid"},
        {"file:///a/%25%32%46", "/a/%2F"},                 // decoded once, never twice
        {"file:///a/%FF%FE.mid", "/a/\xFF\xFE.mid"},       // not UTF-8: still a file name
        {"file:///a/raw Música.mid", "/a/raw Música.mid"}, // unescaped bytes as they come
        {"FILE:///a.mid", "/a.mid"},
        {"file://localhost/a.mid", "/a.mid"},
        {"file://LocalHost/a.mid", "/a.mid"},
        {"file:/a.mid", "/a.mid"},
        {"file:///", "/"},
        // Malformed escapes.
        {"file:///a/100%.mid", kRefused},
        {"file:///a/%4", kRefused},
        {"file:///a/%G1.mid", kRefused},
        {"file:///a/%%41.mid", kRefused},
        // A NUL would cut the name short; a slash would turn part of a name into a folder.
        {"file:///a/x%00.mid", kRefused},
        {"file:///a/x%2fy.mid", kRefused},
        {"file:///a/x%2Fy.mid", kRefused},
        // Other machines, other schemes, and what is not a plain path.
        {"file://server/share/a.mid", kRefused},
        {"file://localhost.example/a.mid", kRefused},
        {"file://server", kRefused},
        {"smb://server/share/a.mid", kRefused},
        {"sftp://host/home/u/file:///etc/passwd", kRefused},
        {"https://example.org/a.mid", kRefused},
        {"file:a.mid", kRefused},
        {"file:", kRefused},
        {"file:///a.mid?x=1", kRefused},
        {"file:///a.mid#t", kRefused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(localPathFromFileUri(c.uri)), c.path) << c.uri;
}

// The framework's own dialog answers a path and the Windows dialog a drive path: neither is taken for a URI. A
// relative path, which a portal may send but no dialog answers, would name a file in the host's working folder.
TEST(FileDialogs, AnswersArePathsOrUris)
{
    struct Case {
        std::string answer;
        std::string path;
    };
#ifdef _WIN32
    const std::string windowsPath = "C:\\Users\\u\\idea.mid";
    const std::string sharePath = "\\\\server\\share\\idea.mid";
    // On Windows a path from the root names a folder of the current drive, which no dialog answers.
    const std::string rootPath = kRefused;
    const std::string rootPathWithColon = kRefused;
#else
    const std::string windowsPath = kRefused;
    const std::string sharePath = kRefused;
    const std::string rootPath = "/home/u/idea.mid";
    const std::string rootPathWithColon = "/home/u/file:x/100%.mid";
#endif
    const Case cases[] = {
        {"/home/u/idea.mid", rootPath},
        {"/home/u/file:x/100%.mid", rootPathWithColon},
        {"C:\\Users\\u\\idea.mid", windowsPath},
        {"\\\\server\\share\\idea.mid", sharePath},
        {"file:///home/u/Música/a.mid", "/home/u/Música/a.mid"},
        {"file:///home/u/M%C3%BAsica/a.mid", "/home/u/Música/a.mid"},
        {"smb://server/a.mid", kRefused},
        {"x-remote+v2.1:whatever", kRefused},
        {"relative.mid", kRefused},
        {"./idea.mid", kRefused},
        {"../../etc/idea.mid", kRefused},
        {"C:idea.mid", kRefused},
        {"", kRefused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(pathFromDialogAnswer(c.answer)), c.path) << c.answer;
}

// Any absolute path survives the drag's URI and the way back, whatever bytes it holds.
TEST(FileDialogs, EncodedPathsDecodeBack)
{
    const uint32_t seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < 2000; ++i) {
        std::string path = "/";
        for (int n = length(random); n > 0; --n)
            path += static_cast<char>(byte(random));
        EXPECT_EQ(shown(localPathFromFileUri(fileUri(path))), path) << "seed " << seed;
    }
}

// Before a file is chosen the dialogs open in the user's music folder, as the desktop's user-dirs.dirs names it.
TEST(FileDialogs, StartInTheMusicFolderElseHome)
{
    const std::set<std::string> folders = {"/home/u", "/home/u/Música", "/srv/music", "/home/u/Mis \"temas\""};
    const auto isFolder = [&](const std::string& path) { return folders.count(path) != 0; };
    struct Case {
        std::string userDirs;
        std::string home;
        std::string folder;
    };
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\nXDG_MUSIC_DIR=\"$HOME/Música\"\n",
         "/home/u", "/home/u/Música"},
        {"XDG_MUSIC_DIR=\"$HOME/Música/\"", "/home/u/", "/home/u/Música"},
        {"  XDG_MUSIC_DIR=\"$HOME//Música\"", "/home/u", "/home/u/Música"},
        {"XDG_MUSIC_DIR=\"/srv/music\"", "/home/u", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/Mis \\\"temas\\\"\"", "/home/u", "/home/u/Mis \"temas\""},
        {"XDG_MUSIC_DIR=\"$HOME/Nope\"\nXDG_MUSIC_DIR=\"$HOME/Música\"", "/home/u", "/home/u/Música"}, // the last
        // The folder is missing, disabled (home itself), relative, unclosed or not there: home.
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"", "/home/u", "/home/u"},
        {"XDG_MUSIC_DIR=\"$HOME\"", "/home/u", "/home/u"},
        {"XDG_MUSIC_DIR=\"$HOMEX/Música\"", "/home/u", "/home/u"},
        {"XDG_MUSIC_DIR=\"Música\"", "/home/u", "/home/u"},
        {"XDG_MUSIC_DIR=\"$HOME/Música", "/home/u", "/home/u"},
        {"# XDG_MUSIC_DIR=\"/srv/music\"", "/home/u", "/home/u"},
        {"XDG_MUSIC_DIRS=\"/srv/music\"", "/home/u", "/home/u"},
        {"", "/home/u", "/home/u"},
        {"", "/home//u", "/home/u"},
        // No usable home: the framework's default.
        {"XDG_MUSIC_DIR=\"/srv/music\"", "", ""},
        {"XDG_MUSIC_DIR=\"/srv/music\"", "home/u", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(musicFolder(c.userDirs, c.home, isFolder), c.folder) << c.userDirs << " | " << c.home;
}
