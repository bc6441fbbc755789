#pragma once

#include "Phrase.hpp"

#include <vector>

namespace korvane {

constexpr uint32_t kFirstChordId = 10000;
constexpr size_t kMaxChordNotes = 768; // 256 bars of three notes
constexpr int32_t kChordChannel = 1;

// One three-note chord per bar of the proposal, rooted on the bar's first note and voiced close to the previous
// chord. Bars that already sound three notes at once, and bars touching a locked note of the source, get none.
// `proposal` holds the proposal's notes ordered by start; returns only the chord notes, bar by bar, lowest
// pitch first, numbered from kFirstChordId.
std::vector<PhraseNote> completeChords(const Phrase& proposal, const Phrase& source,
                                       const GenerationSettings& settings);

} // namespace korvane
