#include "Scale.hpp"

#include <algorithm>

namespace korvane {

const char* const kKeyNames[kKeyCount] = {"Do",  "Do#", "Re",   "Re#", "Mi",  "Fa",
                                          "Fa#", "Sol", "Sol#", "La",  "La#", "Si"};
const char* const kScaleNames[kScaleCount] = {"Mayor", "Menor natural", "Dorica", "Pentatonica menor"};

namespace {

// One bit per interval above the tonic.
constexpr uint16_t kMajorMask = 0b101010110101;        // 0 2 4 5 7 9 11
constexpr uint16_t kNaturalMinorMask = 0b010110101101; // 0 2 3 5 7 8 10
constexpr uint16_t kDorianMask = 0b011010101101;       // 0 2 3 5 7 9 10
constexpr uint16_t kPentatonicMask = 0b010010101001;   // 0 3 5 7 10

uint16_t scaleMask(int32_t scale)
{
    switch (scale) {
    case kScaleMajor:
        return kMajorMask;
    case kScaleNaturalMinor:
        return kNaturalMinorMask;
    case kScaleDorian:
        return kDorianMask;
    default:
        return kPentatonicMask;
    }
}

// The scale's bits twice over, so that bit (pc + d) answers for pitch class pc + d and bit (pc + 12 - d) for
// pc - d without a modulo, for any pc in 0..11 and d in 0..11.
uint32_t doubledMask(uint16_t mask)
{
    return static_cast<uint32_t>(mask) | (static_cast<uint32_t>(mask) << 12);
}

} // namespace

const char* keyName(int32_t key)
{
    return kKeyNames[std::clamp(key, 0, kKeyCount - 1)];
}

const char* scaleName(int32_t scale)
{
    return kScaleNames[std::clamp(scale, 0, kScaleCount - 1)];
}

int32_t pitchClass(int32_t pitch, int32_t key)
{
    int64_t relative = (static_cast<int64_t>(pitch) - key) % 12;
    if (relative < 0)
        relative += 12;
    return static_cast<int32_t>(relative);
}

bool belongsToScale(int32_t pitch, int32_t key, int32_t scale)
{
    return (scaleMask(scale) >> pitchClass(pitch, key)) & 1u;
}

int32_t snapToScale(int32_t pitch, int32_t key, int32_t scale, int32_t preferUp)
{
    const uint32_t mask = doubledMask(scaleMask(scale));
    const int32_t pc = pitchClass(pitch, key);
    // 64-bit so that pitches near the ends of the 32-bit range cannot overflow while searching.
    for (int32_t distance = 0; distance <= 11; ++distance) {
        const int64_t down = static_cast<int64_t>(pitch) - distance;
        const int64_t up = static_cast<int64_t>(pitch) + distance;
        const bool downCounts = down >= 0 && ((mask >> (pc + 12 - distance)) & 1u) != 0;
        const bool upCounts = up <= 127 && ((mask >> (pc + distance)) & 1u) != 0;
        if (downCounts && upCounts)
            return static_cast<int32_t>(preferUp > 0 ? up : down);
        if (downCounts)
            return static_cast<int32_t>(down);
        if (upCounts)
            return static_cast<int32_t>(up);
    }
    return pitch;
}

int32_t moveByDegrees(int32_t pitch, int32_t steps, int32_t key, int32_t scale)
{
    const uint16_t mask = scaleMask(scale);
    int32_t result = snapToScale(pitch, key, scale, 0);
    const int32_t direction = steps > 0 ? 1 : -1;
    const int64_t count = steps > 0 ? static_cast<int64_t>(steps) : -static_cast<int64_t>(steps);
    for (int64_t step = 0; step < count; ++step) {
        int32_t found = result;
        int32_t pc = pitchClass(result, key);
        for (int64_t candidate = static_cast<int64_t>(result) + direction; candidate >= 0 && candidate <= 127;
             candidate += direction) {
            pc += direction;
            pc = pc == 12 ? 0 : (pc < 0 ? 11 : pc);
            if ((mask >> pc) & 1u) {
                found = static_cast<int32_t>(candidate);
                break;
            }
        }
        // Once a step finds nothing the move has saturated, and so would every later step.
        if (found == result)
            break;
        result = found;
    }
    return result;
}

} // namespace korvane
