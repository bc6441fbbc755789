/*
 * Names, stores and later recognises the files behind a drag, and turns a path into a URI.
 * storeDragFile checks the tag and name, opens the cache, makes the drag's subfolder, writes the
 * file and then prunes. The same two name checks guard storing and pruning, so what is accepted on
 * the way in is what can be removed later.
 */
#include "ui/DragFile.hpp"

#include "actions/TabFileName.hpp"
#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "platform/FileSystem.hpp"
#include "ui/Layout.hpp"

#include <algorithm>

namespace korvane {

namespace {

// Emptiness needs its own test: the search finds no offending character in an empty text, so "-5"
// would otherwise pass as a tag.
bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The cache, opened only when it is the user's own; throws the sentence to show otherwise.
files::OwnFolder openCache(const std::string& cacheBase)
{
    files::OwnFolder cache;
    const files::OwnFolder::Outcome outcome = cacheBase.empty() ? files::OwnFolder::Outcome::cannotOpen
                                                                : cache.open(cacheBase, {"korvane-assistant", "drag"});
    if (outcome == files::OwnFolder::Outcome::notPrivate)
        throw UserError(kDragFolderNotPrivate);
    if (outcome != files::OwnFolder::Outcome::opened)
        throw UserError(kDragCannotPrepare);
    return cache;
}

// pruneDrags relies on this order to remove from the front; the name settles it when two drags
// share a modification time.
std::vector<files::OwnFolder::Entry> dragsIn(const files::OwnFolder& cache)
{
    std::vector<files::OwnFolder::Entry> drags = cache.ownEntries();
    drags.erase(
        std::remove_if(drags.begin(), drags.end(),
                       [](const files::OwnFolder::Entry& entry) { return !entry.folder || !isDragTag(entry.name); }),
        drags.end());
    std::sort(drags.begin(), drags.end(), [](const files::OwnFolder::Entry& a, const files::OwnFolder::Entry& b) {
        return a.modified != b.modified ? a.modified < b.modified : a.name < b.name;
    });
    return drags;
}

// Only what a drag made goes, and only from inside the checked cache: a failure to remove something is no reason
// to refuse this drag.
void pruneDrags(const files::OwnFolder& cache, const std::string& current)
{
    const std::vector<files::OwnFolder::Entry> drags = dragsIn(cache);
    // With 34 drags and 32 kept, this visits 0 and 1. Adding on the left avoids the unsigned wrap
    // that size() - kKeptDragFiles would give for a shorter list.
    for (size_t i = 0; i + kKeptDragFiles < drags.size(); ++i) {
        files::OwnFolder old;
        // The drag being stored is skipped even when its modification time sorts it among the
        // oldest.
        if (drags[i].name == current || cache.openChild(drags[i].name, old) != files::OwnFolder::Outcome::opened)
            continue;
        for (const files::OwnFolder::Entry& entry : old.ownEntries()) {
            if (!entry.folder && isDragFileName(entry.name))
                old.removeFile(entry.name);
        }
        cache.removeEmptyFolder(drags[i].name);
    }
}

} // namespace

std::string dragFileName(bool fromSource, int32_t tab, float tempo)
{
    const char* what = fromSource ? "idea" : kTabNames[std::clamp(tab, 0, kTabCount - 1)];
    return tabFileName(what, TabFileNameForm::dragged, tempo);
}

std::string dragCacheBase(const char* xdgCacheHome, const char* home)
{
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
        return xdgCacheHome;
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache";
    return {};
}

bool isDragTag(std::string_view name)
{
    const size_t hyphen = name.find('-');
    // "12-34" passes; "12-34-5" fails, because the part after the first hyphen still holds one.
    return hyphen != std::string_view::npos && allDigits(name.substr(0, hyphen)) && allDigits(name.substr(hyphen + 1));
}

// Takes the name apart: "korvane-1-cercana-96bpm.mid" leaves "1-cercana-96", whose last hyphen
// separates the tab from the tempo. The tab part may hold hyphens itself, hence the search from
// the end.
bool isDragFileName(std::string_view name)
{
    constexpr std::string_view kPrefix = "korvane-";
    constexpr std::string_view kSuffix = "bpm.mid";
    // The size test keeps prefix and suffix from overlapping and leaves at least one character
    // between them.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const size_t hyphen = middle.rfind('-');
    if (hyphen == std::string_view::npos || !allDigits(middle.substr(hyphen + 1)))
        return false;
    const std::string what = std::string(middle.substr(0, hyphen)) + ".mid";
    if (what == "idea.mid")
        return true;
    for (const char* tab : kTabNames) {
        if (what == tabFileName(tab, TabFileNameForm::inFolder))
            return true;
    }
    return false;
}

std::vector<std::string> dragSubfolders(const std::string& cacheBase)
{
    std::vector<std::string> paths;
    try {
        const files::OwnFolder cache = openCache(cacheBase);
        for (const files::OwnFolder::Entry& entry : dragsIn(cache))
            paths.push_back(files::joinPath(cache.path(), entry.name));
    } catch (const UserError&) {
    }
    return paths;
}

std::string storeDragFile(const std::string& cacheBase, const std::string& tag, const std::string& name,
                          const std::vector<uint8_t>& bytes)
{
    // Checked before the cache is opened, so a refused name creates no folder. A valid tag is
    // digits around one hyphen and so cannot hold a slash.
    if (!isDragTag(tag) || !isDragFileName(name))
        throw UserError(kDragCannotPrepare);
    const files::OwnFolder cache = openCache(cacheBase);
    files::OwnFolder own;
    if (cache.createChild(tag, own) != files::OwnFolder::Outcome::opened)
        throw UserError(kDragCannotPrepare);
    if (!own.writeNewFile(name, bytes)) {
        // Takes back the subfolder made just above.
        cache.removeEmptyFolder(tag);
        throw UserError(kDragCannotPrepare);
    }
    // Pruning waits until the new file is written, so a failed store costs no earlier drag.
    pruneDrags(cache, tag);
    return files::joinPath(own.path(), name);
}

std::string fileUri(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex. As
        // unsigned it gives "%C3", and a space gives "%20".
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
