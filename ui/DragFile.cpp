#include "ui/DragFile.hpp"

#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "midi/FileSystem.hpp"
#include "midi/MidiWriter.hpp"
#include "ui/Layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvane {

namespace fs = std::filesystem;

namespace {

// A tab's name as words in lower case joined by hyphens: "1 / CERCANA" gives "1-cercana".
std::string slug(std::string_view name)
{
    std::string text;
    bool gap = false;
    for (const char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            if (gap && !text.empty())
                text += '-';
            text += lower;
            gap = false;
        } else {
            gap = true;
        }
    }
    return text;
}

bool isDragTag(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("0123456789-") == std::string::npos;
}

// A new folder only its owner can enter; false when it exists already or cannot be made.
bool makePrivateFolder(const fs::path& folder)
{
    return files::createPrivateDirectory(folder.string());
}

// Creates each missing folder of the path; an existing one may be a link to a folder (a cache moved to another
// disk often is), but not anything else.
bool makePrivateFolders(const fs::path& folder)
{
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        std::error_code error;
        const fs::file_status status = fs::status(built, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return false;
            continue;
        }
        if (!makePrivateFolder(built))
            return false;
    }
    return true;
}

} // namespace

std::string dragFileName(bool fromSource, int32_t tab, float tempo)
{
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "-%.0fbpm.mid", static_cast<double>(tempo));
    const std::string what = fromSource ? std::string("idea") : slug(kTabNames[std::clamp(tab, 0, kTabCount - 1)]);
    return "korvane-" + what + bpm;
}

std::string dragCacheFolder(const char* xdgCacheHome, const char* home)
{
    std::string base;
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
        base = xdgCacheHome;
    else if (home != nullptr && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return {};
    return base + "/korvane-assistant/drag";
}

std::vector<std::string> dragSubfolders(const std::string& folder)
{
    struct Entry {
        fs::file_time_type time;
        std::string path;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error) || !isDragTag(it->path().filename().string()))
            continue;
        entries.push_back({it->last_write_time(error), it->path().string()});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.path < b.path; });
    std::vector<std::string> paths;
    for (Entry& entry : entries)
        paths.push_back(std::move(entry.path));
    return paths;
}

std::string storeDragFile(const std::string& folder, const std::string& tag, const std::string& name,
                          const std::vector<uint8_t>& bytes)
{
    if (folder.empty() || !isDragTag(tag) || name.find('/') != std::string::npos)
        throw UserError(kDragCannotPrepare);
    const fs::path own = fs::path(folder) / tag;
    if (!makePrivateFolders(folder) || !makePrivateFolder(own))
        throw UserError(kDragCannotPrepare);
    const std::string path = (own / name).string();
    try {
        writeFileReplacing(path, bytes);
    } catch (const UserError&) {
        std::error_code ignored;
        fs::remove_all(own, ignored);
        throw UserError(kDragCannotPrepare);
    }

    // Only what earlier drags made goes; a failure to remove one is no reason to refuse this drag.
    const std::vector<std::string> kept = dragSubfolders(folder);
    for (size_t i = 0; i + kKeptDragFiles < kept.size(); ++i) {
        if (kept[i] == own.string())
            continue;
        std::error_code ignored;
        fs::remove_all(kept[i], ignored);
    }
    return path;
}

std::string fileUri(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' ||
                           byte == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri;
}

} // namespace korvane
