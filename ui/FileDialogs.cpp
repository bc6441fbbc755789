/*
 * Turns dialog answers into local paths and picks the folder the dialogs open in, by text alone:
 * the one look at the disk is the callback handed to musicFolder. An answer is first sorted into
 * URI or plain path, and a URI goes on to be split, checked and decoded. The music folder comes
 * from scanning the user-dirs text, expanding $HOME and asking the callback, with home as the
 * fallback. No state is kept between calls, so their order doesn't matter.
 */
#include "ui/FileDialogs.hpp"

#include <cctype>

namespace korvane {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the text is lowered, so the prefix must be given in lower case: "FILE:" matches the prefix
// "file:", but nothing would match "File:".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// A slash is dropped when the last kept character is one, so "//a///b/" becomes "/a/b/". A final
// slash stays: folderOfPath needs it, and musicFolder strips it itself.
std::string mergeSlashes(std::string_view path)
{
    std::string merged;
    for (const char c : path) {
        if (c != '/' || merged.empty() || merged.back() != '/')
            merged += c;
    }
    return merged;
}

// The value of the last XDG_MUSIC_DIR line, unquoted, as the shell that the file is written for would read it.
std::optional<std::string> musicDirValue(std::string_view userDirs)
{
    constexpr std::string_view kKey = "XDG_MUSIC_DIR";
    std::optional<std::string> found;
    size_t start = 0;
    while (start < userDirs.size()) {
        size_t end = userDirs.find('\n', start);
        if (end == std::string_view::npos)
            end = userDirs.size();
        std::string_view line = userDirs.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The name has to start the line once blanks are gone, which passes over commented lines.
        // A line shorter than the name is merely unequal, since substr stops at its end.
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        line.remove_prefix(kKey.size());
        if (line.substr(0, 2) != "=\"")
            continue;
        line.remove_prefix(2);
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            // The backslash is dropped and the next character taken as it is, so \" doesn't end
            // the value: a\"b" reads as a"b.
            if (line[i] == '\\' && i + 1 < line.size())
                ++i;
            value += line[i];
        }
        // A line without its closing quote leaves an earlier value standing.
        if (closed)
            found = std::move(value);
    }
    return found;
}

bool isAbsolutePath(std::string_view path)
{
#ifdef _WIN32
    // "C:\a" or "C:/a", or a share's "\\server\a"; "C:a" is relative to that drive's current folder.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/'))
        return true;
    return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
#else
    return !path.empty() && path.front() == '/';
#endif
}

} // namespace

std::optional<std::string> localPathFromFileUri(std::string_view uri)
{
    if (!startsWithIgnoringCase(uri, "file:"))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && startsWithIgnoringCase(host, "localhost")))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    // Checked before decoding, so a literal "?" or "#" is refused while %3F and %23 can still be
    // part of a name.
    if (rest.empty() || rest.front() != '/' || rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;

    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the text. A missing or bad first digit makes low -1 too, so
        // the test below needs to look at low alone.
        const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = high < 0 ? -1 : hexValue(rest[i + 2]);
        // A NUL would cut the name short wherever it is passed on; a slash would make a folder of part of a name.
        if (low < 0 || (high == 0 && low == 0) || (high == 2 && low == 15))
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded bytes aren't read again, so "%2541"
        // ends as "%41".
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::optional<std::string> pathFromDialogAnswer(std::string_view answer)
{
    size_t scheme = 0;
    while (scheme < answer.size() &&
           (std::isalpha(static_cast<unsigned char>(answer[scheme])) ||
            (scheme > 0 && (std::isdigit(static_cast<unsigned char>(answer[scheme])) || answer[scheme] == '+' ||
                            answer[scheme] == '-' || answer[scheme] == '.'))))
        ++scheme;
    // "C:\a" stops after one letter and so goes on as a path, while "file:" counts four and is
    // treated as a URI.
    if (scheme >= 2 && scheme < answer.size() && answer[scheme] == ':')
        return localPathFromFileUri(answer);
    // Dialogs answer whole paths; a relative one would name a file in whatever folder the host runs in.
    if (!isAbsolutePath(answer))
        return std::nullopt;
    return std::string(answer);
}

std::string folderOfPath(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : mergeSlashes(path.substr(0, slash + 1));
}

std::string musicFolder(std::string_view userDirs, std::string_view home,
                        const std::function<bool(const std::string&)>& isFolder)
{
    if (home.empty() || home.front() != '/')
        return {};
    const std::string homeFolder = mergeSlashes(home);
    if (const std::optional<std::string> value = musicDirValue(userDirs)) {
        constexpr std::string_view kHome = "$HOME";
        std::string music;
        // The character after $HOME is checked so that "$HOMES/x" isn't expanded. "$HOME/Music"
        // joins to home, two slashes and "Music", which mergeSlashes reduces to one.
        if (value->compare(0, kHome.size(), kHome) == 0 &&
            (value->size() == kHome.size() || (*value)[kHome.size()] == '/'))
            music = mergeSlashes(std::string(home) + "/" + value->substr(kHome.size()));
        else if (!value->empty() && value->front() == '/')
            music = mergeSlashes(*value);
        // The size test keeps the root folder "/" from being stripped to nothing.
        while (music.size() > 1 && music.back() == '/')
            music.pop_back();
        if (!music.empty() && isFolder(music))
            return music;
    }
    return homeFolder;
}

} // namespace korvane
