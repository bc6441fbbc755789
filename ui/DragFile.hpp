#pragma once

// Where a phrase dragged out of the editor is put: a per-user cache folder, one fresh subfolder per drag so that
// a target still reading an earlier file never sees it replaced, and only the latest few kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// How many dragged files stay in the cache; older ones are removed when a new one is stored.
constexpr size_t kKeptDragFiles = 32;

// "korvane-1-cercana-96bpm.mid" for the second tab at 96 BPM, "korvane-idea-96bpm.mid" for the source roll.
// The tempo is rounded to a whole number.
std::string dragFileName(bool fromSource, int32_t tab, float tempo);

// The folder the drag's cache lives in: "$XDG_CACHE_HOME", or "$HOME/.cache" when XDG_CACHE_HOME is unset, empty
// or not absolute (as the base directory rules say); empty when neither gives an absolute path. The cache itself is
// <base>/korvane-assistant/drag.
std::string dragCacheBase(const char* xdgCacheHome, const char* home);

// Whether a name is one the drag gives: a drag's subfolder "<process>-<clock>", or a file from dragFileName.
bool isDragTag(std::string_view name);
bool isDragFileName(std::string_view name);

// Stores the bytes as <cache>/<tag>/<name> and removes all but the latest kKeptDragFiles drags. The cache's folders
// are the user's own: made private when missing, never entered through a link, and refused with UserError
// kDragFolderNotPrivate when another user owns one or others may write in it; nothing is written then. The tag
// names one drag uniquely (isDragTag), for example the process id and a clock reading, and the name is a
// dragFileName. Pruning removes only a drag's own subfolders and files, owned by the user, never through a link.
// Returns the file's path. Throws UserError kDragCannotPrepare when the file cannot be written; the cache is left
// as it was then.
std::string storeDragFile(const std::string& cacheBase, const std::string& tag, const std::string& name,
                          const std::vector<uint8_t>& bytes);

// The drags' subfolders in the cache, oldest first by modification time, then name; empty when the cache is not
// the user's own.
std::vector<std::string> dragSubfolders(const std::string& cacheBase);

// A "file://" URI for an absolute path: every byte but unreserved ones and "/" percent-encoded.
std::string fileUri(std::string_view path);

} // namespace korvane
