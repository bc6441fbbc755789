#pragma once

#include "engine/Phrase.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// Largest file the reader accepts: an idea of a few bars never comes near it, and it bounds the work a hostile
// file can cause.
constexpr std::size_t kMaxMidiFileBytes = 4194304;

// Loads the whole file. Fails with UserError carrying the sentence shown to the user.
std::vector<uint8_t> readMidiFile(const std::string& path);

// Decodes a format 0 or 1 Standard MIDI File into a phrase of melodic notes (drum channel dropped, tempo map
// reduced to its earliest tempo, last time signature kept). Depends on nothing but its input. Fails with UserError
// carrying the sentence shown to the user; never returns a partial phrase.
Phrase parseMidiFile(const uint8_t* data, std::size_t size);
Phrase parseMidiFile(const std::vector<uint8_t>& bytes);

} // namespace korvane
