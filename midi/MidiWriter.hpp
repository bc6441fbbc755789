#pragma once

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"

#include <cstdint>
#include <vector>

namespace korvane {

// Encodes the selected notes as a format 0 file, one track, 960 ticks per quarter note, with one tempo and one time
// signature. Depends on nothing but its input. Fails with UserError carrying the sentence shown to the user.
std::vector<uint8_t> buildMidiFile(const Phrase& phrase, ExportSelection exportSelection);

} // namespace korvane
