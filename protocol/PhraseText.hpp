#pragma once

#include "engine/Phrase.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

// Limits of a phrase restored from its notes text.
constexpr size_t kMaxStateTextBytes = 2000000;
constexpr uint64_t kMaxStateNotes = 8192;
constexpr double kMaxStateBeat = 512.0;

// Notes text: a header line "tempo numerator denominator count", then one line per note in stored order,
// "start length pitch velocity channel id chord"; every line ends with a line feed. The notice is not kept.
std::string formatPhraseText(const Phrase& phrase);
void appendPhraseText(std::string& out, const Phrase& phrase);

// Reads a notes text into a fresh phrase; lines do not matter, only the white-space separated tokens, and
// anything after the last note is ignored. Notes keep their order and ids. A note that ends by beat 512 but
// would pass it once saved with twelve digits is refused too, so that a restored phrase survives the next
// save. Throws UserError kStateTooLarge for a text beyond kMaxStateTextBytes, kStateBadHeader for a header
// out of range (more than maxNotes notes included) and kStateBadNote for a note that cannot be read. maxNotes is the
// largest note count taken: restored phrases keep kMaxStateNotes, the editor's view lets a proposal that chord
// completion filled be read whole.
Phrase parsePhraseText(std::string_view text, uint64_t maxNotes = kMaxStateNotes);

} // namespace korvane
