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

// "$XDG_CACHE_HOME/korvane-assistant/drag", or "$HOME/.cache/korvane-assistant/drag" when XDG_CACHE_HOME is
// unset, empty or not absolute (as the base directory rules say); empty when neither gives an absolute path.
std::string dragCacheFolder(const char* xdgCacheHome, const char* home);

// Stores the bytes as folder/<tag>/<name>, creating the folders (private to the user) as needed, and removes
// all but the latest kKeptDragFiles subfolders. The tag names one drag uniquely, for example the process id
// and a clock reading. Returns the file's path. Throws UserError "No se pudo preparar el MIDI para arrastrar."
// when the file cannot be written; the folder is left as it was then.
std::string storeDragFile(const std::string& folder, const std::string& tag, const std::string& name,
                          const std::vector<uint8_t>& bytes);

// The subfolders of the cache that a drag made, oldest first by modification time, then name.
std::vector<std::string> dragSubfolders(const std::string& folder);

// A "file://" URI for an absolute path: every byte but unreserved ones and "/" percent-encoded.
std::string fileUri(std::string_view path);

} // namespace korvane
