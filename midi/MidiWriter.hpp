#pragma once

#include "engine/Phrase.hpp"

#include <cstdint>
#include <vector>

namespace korvane {

// Values of exportSelection; any other value exports every note.
constexpr int kExportEverything = 0;
constexpr int kExportMelodyOnly = 1;
constexpr int kExportChordsOnly = 2;

// Encodes the selected notes as a format 0 file, one track, 960 ticks per quarter note, with one tempo and one time
// signature. Depends on nothing but its input. Fails with UserError carrying the sentence shown to the user.
std::vector<uint8_t> buildMidiFile(const Phrase& phrase, int exportSelection);

} // namespace korvane
