#pragma once

#include "Phrase.hpp"

#include <cstdint>

namespace korvane {

struct DetectedKey {
    int32_t key = 0;   // tonic pitch class 0..11
    int32_t scale = 0; // kScaleMajor or kScaleNaturalMinor
};

// Suggests a key for a new phrase: the tonic and major or natural minor scale whose tones carry most of the
// phrase's weight (velocity times length, lengths counted up to two beats). Ties go to the lower tonic and to
// major.
DetectedKey detectKey(const Phrase& phrase);

} // namespace korvane
