#pragma once

// What the import and export dialogs start from and what their answers mean. The framework's own dialog answers
// a path; a desktop portal answers a URI, which may name a file on another machine or hold any byte encoded.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The local path that a "file:" URI names ("file:///p", "file://localhost/p" or "file:/p", scheme and host in
// any letter case), every %XX decoded to its byte. Nothing for another scheme, another host, a query or
// fragment, a malformed escape, or an escape that would put a NUL or a "/" into a name.
std::optional<std::string> localPathFromFileUri(std::string_view uri);

// The path that a dialog's answer names: a URI (a scheme of two or more characters and a colon) through
// localPathFromFileUri, an absolute path unchanged, so that "/a/b" and (on Windows) "C:\a" stay paths. Nothing
// for a relative path, which no dialog answers.
std::optional<std::string> pathFromDialogAnswer(std::string_view answer);

// The folder holding a path, with its final "/" and repeated slashes merged (the framework's own dialog refuses
// them), or empty when the path has no folder.
std::string folderOfPath(std::string_view path);

// Where the dialogs open before the user has chosen a file: the music folder that the user's user-dirs.dirs
// text names (XDG_MUSIC_DIR), when it is an existing folder other than home, or else home. Repeated slashes are
// merged, since the framework's own dialog refuses them. Empty when home is not an absolute path.
std::string musicFolder(std::string_view userDirs, std::string_view home,
                        const std::function<bool(const std::string&)>& isFolder);

} // namespace korvane
