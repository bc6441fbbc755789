#pragma once

#include "engine/Phrase.hpp"

#include <array>
#include <cstdint>

namespace korvane {

// Parameter indexes; the first ones are the engine's settings, in the engine's order.
enum ParameterIndex : uint32_t {
    kParamKey = 0,
    kParamScale,
    kParamCorrect,
    kParamQuantize,
    kParamSwing,
    kParamLength,
    kParamPreserve,
    kParamStyle,
    kParamChords,
    kParamSeed,
    kParamTempo,
    kParamSound,
    kParamLevel,
    kParamVariation,
    kParamPlay,
    kParamLoop,
    kParamRecord,
    kParamBypass,
    kParamPosition,
    kParamStatus,
    kParamDirty,
    kParamOutpeak,
    // Appended after the outputs: hosts and saved projects key on the indexes above.
    kParamMidiOut,
    kParamFollow,
    kParamCount
};

// The engine's settings are the first parameters, in the engine's order, so that one index names both.
constexpr bool settingsLeadTheTable()
{
    constexpr uint32_t pairs[][2] = {
        {kParamKey, kSettingKey},           {kParamScale, kSettingScale}, {kParamCorrect, kSettingCorrect},
        {kParamQuantize, kSettingQuantize}, {kParamSwing, kSettingSwing}, {kParamLength, kSettingLength},
        {kParamPreserve, kSettingPreserve}, {kParamStyle, kSettingStyle}, {kParamChords, kSettingChords},
        {kParamSeed, kSettingSeed},         {kParamTempo, kSettingTempo},
    };
    for (const auto& pair : pairs) {
        if (pair[0] != pair[1])
            return false;
    }
    return static_cast<uint32_t>(kSettingCount) == std::size(pairs) &&
           static_cast<uint32_t>(kSettingCount) <= kParamCount;
}
static_assert(settingsLeadTheTable(), "the engine's settings must be the first parameters, in the same order");

// The framework's hint flags, repeated so that code without the framework can use the table.
enum ParameterHint : uint32_t {
    kHintAutomatable = 0x01,
    kHintBoolean = 0x02,
    kHintInteger = 0x04,
    kHintOutput = 0x10,
};

struct ParameterSpec {
    const char* name;
    const char* symbol;
    const char* unit;
    float minimum;
    float maximum;
    float defaultValue;
    uint32_t hints;
};

// The one table of the 24 parameters, shared by the plugin, the editor and the tools.
extern const ParameterSpec kParameters[kParamCount];

// The bottom of `outpeak`: silence reads -90 dB, the level whose amplitude is kSilenceFloor.
constexpr float kSilenceFloorDb = -90.0f;
constexpr float kSilenceFloor = 0.0000316228f;

// Outputs are written by the plugin only; they sit between the first inputs and the appended ones.
constexpr bool isOutputParameter(uint32_t index)
{
    return index >= kParamPosition && index <= kParamOutpeak;
}

// Every parameter's value, in index order.
using ParameterValues = std::array<float, kParamCount>;

ParameterValues defaultParameterValues();

// The engine's view of a full set of parameter values, without locks.
GenerationSettings generationSettings(const ParameterValues& values);

// Halves away from zero: add just under one half with the value's sign, then truncate.
float roundHalfAwayFromZero(float value);

// The value an input parameter takes when set to value: clamped to its range, then rounded when it is an
// integer parameter. The caller rejects outputs and non-finite values first.
float normalizeParameterValue(uint32_t index, float value);

// Names of the programs, which are the four intentions (values of `style`).
constexpr int kProgramCount = 4;
extern const char* const kProgramNames[kProgramCount];

// Names of the guide sounds (values of `sound`) and of the tabs (values of `variation`), as the editor shows them
// and `korvane` reads and writes them.
constexpr int kSoundCount = 3;
constexpr const char* const kSoundNames[kSoundCount] = {"Piano guia", "Pluck", "Seno suave"};
constexpr int kTabCount = 4;
constexpr const char* const kTabNames[kTabCount] = {"ORIGINAL", "1 / CERCANA", "2 / ALTERNATIVA", "3 / EXPLORAR"};

} // namespace korvane
