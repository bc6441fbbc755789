#pragma once

#include <cstdint>

namespace korvane {

// Values of the `scale` parameter. Any other value selects the minor pentatonic set.
enum ScaleKind : int32_t {
    kScaleMajor = 0,
    kScaleNaturalMinor = 1,
    kScaleDorian = 2,
    kScaleMinorPentatonic = 3,
};

constexpr int kKeyCount = 12;
constexpr int kScaleCount = 4;

// Names shown for the `key` and `scale` values, indexed by the value.
extern const char* const kKeyNames[kKeyCount];
extern const char* const kScaleNames[kScaleCount];

// Name for a possibly out-of-range value, clamped into the table.
const char* keyName(int32_t key);
const char* scaleName(int32_t scale);

// (pitch - key) mod 12 in 0..11.
int32_t pitchClass(int32_t pitch, int32_t key);

bool belongsToScale(int32_t pitch, int32_t key, int32_t scale);

// Nearest tone of the scale within 11 semitones inside 0..127; between two equally near tones the lower one
// wins unless preferUp > 0. A pitch with no tone in reach comes back unchanged.
int32_t snapToScale(int32_t pitch, int32_t key, int32_t scale, int32_t preferUp);

// Snaps the pitch to the scale, then moves it by scale degrees; moves saturate at the outermost tone in 0..127.
int32_t moveByDegrees(int32_t pitch, int32_t steps, int32_t key, int32_t scale);

} // namespace korvane
