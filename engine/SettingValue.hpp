#pragma once

#include "Phrase.hpp"

#include <cstdint>

namespace korvane {

// A parameter used as a whole number: truncated toward zero. The plugin keeps parameters in range; the guard
// only keeps a stray NaN or huge value from becoming undefined behaviour.
inline int32_t wholeSetting(const GenerationSettings& settings, SettingIndex index)
{
    const float value = settings.values[index];
    if (!(value > -1.0e9f && value < 1.0e9f))
        return value > 0.0f ? 1000000000 : (value < 0.0f ? -1000000000 : 0);
    return static_cast<int32_t>(value);
}

} // namespace korvane
