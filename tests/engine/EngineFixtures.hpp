#pragma once

#include "engine/Phrase.hpp"

#include <initializer_list>
#include <utility>

namespace korvane::testing {

// Settings that leave a phrase alone unless a case says otherwise: C major, full correction, no quantize, no
// swing, lengths as played, nothing varied, chords off.
inline GenerationSettings neutralSettings(std::initializer_list<std::pair<SettingIndex, float>> overrides = {})
{
    GenerationSettings settings;
    settings.values[kSettingKey] = 0.0f;
    settings.values[kSettingScale] = 0.0f;
    settings.values[kSettingCorrect] = 100.0f;
    settings.values[kSettingQuantize] = 0.0f;
    settings.values[kSettingSwing] = 0.0f;
    settings.values[kSettingLength] = 100.0f;
    settings.values[kSettingPreserve] = 100.0f;
    settings.values[kSettingStyle] = 0.0f;
    settings.values[kSettingChords] = 0.0f;
    settings.values[kSettingSeed] = 1.0f;
    settings.values[kSettingTempo] = 120.0f;
    for (const auto& [index, value] : overrides)
        settings.values[index] = value;
    return settings;
}

struct NoteSpec {
    double start;
    double length;
    int32_t pitch;
    int32_t velocity = 100;
    int32_t channel = 0;
};

// A phrase from a short literal; notes are numbered 0, 1, 2, ... like the reader does.
inline Phrase phraseOf(std::initializer_list<NoteSpec> specs, int32_t numerator = 4, int32_t denominator = 4)
{
    Phrase phrase;
    phrase.timeSigNumerator = numerator;
    phrase.timeSigDenominator = denominator;
    uint32_t id = 0;
    for (const NoteSpec& spec : specs)
        phrase.notes.push_back({spec.start, spec.length, spec.pitch, spec.velocity, spec.channel, id++, 0});
    return phrase;
}

} // namespace korvane::testing
