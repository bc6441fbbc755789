#pragma once

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"
#include "midi/FileSystem.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// Encodes the selected notes as a format 0 file, one track, 960 ticks per quarter note, with one tempo and one time
// signature. Depends on nothing but its input. Fails with UserError carrying the sentence shown to the user.
std::vector<uint8_t> buildMidiFile(const Phrase& phrase, ExportSelection exportSelection);

// The bytes of a tab's export, the one implementation behind GUARDAR .MID, the drag and the command-line tool: the
// tab's phrase of the published set (0 the idea's copy, 1 to 3 the proposals) with the tempo parameter's value. A
// proposal of a set that the settings have moved past (stale), or a missing set, is refused with
// kExportNeedsFreshProposals: the user would get other notes than the settings shown. The idea's copy never goes
// stale. Other failures are buildMidiFile's.
std::vector<uint8_t> tabExportBytes(const ProposalSet* set, bool stale, int32_t tab, double tempo,
                                    ExportSelection exportSelection);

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
