#pragma once

#include <cstdint>

namespace korvane {

// Which notes of a phrase an export writes. The numbers are the ones the editor's selection button cycles through
// and the command line's names map to.
enum ExportSelection : int32_t {
    kExportEverything = 0,
    kExportMelodyOnly = 1, // the notes that chord completion did not add
    kExportChordsOnly = 2, // the notes that chord completion added
};

constexpr int32_t kExportSelectionCount = 3;

} // namespace korvane
