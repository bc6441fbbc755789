#pragma once

// Replacing a file in one step: the new content is written completely beside its target and takes the target's
// place by a rename, so a reader never sees half a file.

#include "platform/FileSystem.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// Stores the bytes under targetPath through a fresh temporary file beside it and a rename, so the target keeps its
// old content or holds the complete new file, also after a crash or a power loss. The target is never opened for
// writing. Fails with UserError carrying the sentence shown to the user.
void writeFileReplacing(const std::string& targetPath, const std::vector<uint8_t>& bytes);

// The temporary file name that writeFileReplacing uses for a clock reading in nanoseconds: the target's name with a
// suffix, or the suffix alone in the target's folder when the longer name would not fit the file system.
std::string temporaryPathFor(const std::string& targetPath, uint64_t clockNanoseconds);

// writeFileReplacing with the temporary path chosen by the caller. An existing file or link at temporaryPath is left
// alone and the write fails.
void writeFileReplacingThrough(const std::string& targetPath, const std::string& temporaryPath,
                               const std::vector<uint8_t>& bytes);

// A complete file written beside its target, waiting to take the target's place; dropped uncommitted, it is removed.
// Lets several files be written before any of them replaces its target.
struct PreparedFile {
    files::ReplacingFile file;
    // Fails with UserError carrying the sentence shown to the user.
    void commit();
};

// writeFileReplacing up to the rename, which PreparedFile::commit does.
PreparedFile prepareFileReplacing(const std::string& targetPath, const std::vector<uint8_t>& bytes);
PreparedFile prepareFileReplacingThrough(const std::string& targetPath, const std::string& temporaryPath,
                                         const std::vector<uint8_t>& bytes);

// True when both paths name the same existing file (equal texts, or the same device and inode). Never fails.
bool isSameFile(const std::string& a, const std::string& b);

} // namespace korvane
