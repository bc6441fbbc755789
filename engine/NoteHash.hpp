#pragma once

#include <cstdint>

namespace korvane {

struct NoteHash {
    uint32_t h = 0; // bits 17 and 20 and h >> 18 drive the variation choices
    double r = 0.0; // 0..1, both ends included; decides correction and variation
};

// The per-note source of every generation decision: a 32-bit mix of the note's id, the proposal number and the
// variant number, so a note keeps its decisions however the phrase around it changes.
NoteHash noteHash(uint32_t id, uint32_t proposal, uint32_t seed);

} // namespace korvane
