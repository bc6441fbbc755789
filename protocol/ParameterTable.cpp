/*
 * Holds the parameter table and the stateless functions that work from it. Position is the key
 * throughout: a table row, a slot in ParameterValues and a ParameterIndex with the same number
 * mean the same parameter.
 */
#include "ParameterTable.hpp"

#include <algorithm>

namespace korvane {

namespace {
constexpr uint32_t A = kHintAutomatable;
constexpr uint32_t I = kHintInteger;
constexpr uint32_t B = kHintBoolean;
constexpr uint32_t O = kHintOutput;
} // namespace

// Rows are matched to ParameterIndex by position alone, so a new row goes where its enumerator
// stands. Boolean rows carry the integer flag too, since normalizeParameterValue rounds on that
// flag and does not look at the boolean one.
const ParameterSpec kParameters[kParamCount] = {
    {"Tonalidad", "key", "", 0.0f, 11.0f, 0.0f, A | I},
    {"Escala", "scale", "", 0.0f, 3.0f, 1.0f, A | I},
    {"Corregir notas", "correct", "%", 0.0f, 100.0f, 100.0f, A},
    {"Ajustar ritmo", "quantize", "%", 0.0f, 100.0f, 70.0f, A},
    {"Swing", "swing", "%", 0.0f, 60.0f, 0.0f, A},
    {"Duracion", "length", "%", 25.0f, 175.0f, 100.0f, A},
    {"Conservar idea", "preserve", "%", 0.0f, 100.0f, 80.0f, A},
    {"Intencion", "style", "", 0.0f, 3.0f, 0.0f, A | I},
    {"Completar acordes", "chords", "", 0.0f, 1.0f, 0.0f, A | I | B},
    {"Variante", "seed", "", 0.0f, 9999.0f, 1.0f, A | I},
    {"Tempo", "tempo", "BPM", static_cast<float>(kMinTempo), static_cast<float>(kMaxTempo), 100.0f, A},
    {"Sonido", "sound", "", 0.0f, 2.0f, 0.0f, A | I},
    {"Escucha", "level", "dB", -36.0f, 0.0f, -12.0f, A},
    {"Propuesta", "variation", "", 0.0f, 3.0f, 0.0f, A | I},
    {"Escuchar", "play", "", 0.0f, 1.0f, 0.0f, A | I | B},
    {"Repetir", "loop", "", 0.0f, 1.0f, 1.0f, A | I | B},
    {"Grabar MIDI", "record", "", 0.0f, 1.0f, 0.0f, A | I | B},
    {"Silenciar", "bypass", "", 0.0f, 1.0f, 0.0f, A | I | B},
    {"Posicion", "position", "%", 0.0f, 100.0f, 0.0f, O},
    {"Estado", "status", "", 0.0f, 9.0f, 0.0f, O},
    {"Pendiente", "dirty", "", 0.0f, 1.0f, 1.0f, O},
    {"Pico salida", "outpeak", "dB", kSilenceFloorDb, 12.0f, kSilenceFloorDb, O},
    {"Salida MIDI", "midiout", "", 0.0f, 1.0f, 0.0f, A | I | B},
    {"Seguir DAW", "follow", "", 0.0f, 1.0f, 0.0f, A | I | B},
};

const char* const kProgramNames[kProgramCount] = {"Sencilla", "Ritmica", "Suave", "Tensa"};

ParameterValues defaultParameterValues()
{
    ParameterValues values{};
    for (uint32_t i = 0; i < kParamCount; ++i)
        values[i] = kParameters[i].defaultValue;
    return values;
}

GenerationSettings generationSettings(const ParameterValues& values)
{
    GenerationSettings settings;
    // Copying a plain prefix is right only while settingsLeadTheTable() holds.
    std::copy(values.begin(), values.begin() + kSettingCount, settings.values.begin());
    return settings;
}

float roundHalfAwayFromZero(float value)
{
    // With a full 0.5, the float sum for 0.49999997 would round up to 1. This constant gives 0
    // there, while 2.5 still sums to 3.0 and gives 3.
    const float half = value < 0.0f ? -0.49999997f : 0.49999997f;
    return static_cast<float>(static_cast<int64_t>(value + half));
}

float normalizeParameterValue(uint32_t index, float value)
{
    const ParameterSpec& spec = kParameters[index];
    // Whole-number bounds on the integer rows keep the later rounding in range: a seed of 12000
    // becomes 9999, a key of 10.6 becomes 11. NaN would pass through both comparisons and reach
    // the integer cast, hence the caller's check.
    value = std::max(std::min(value, spec.maximum), spec.minimum);
    if (spec.hints & kHintInteger)
        value = roundHalfAwayFromZero(value);
    return value;
}

} // namespace korvane
