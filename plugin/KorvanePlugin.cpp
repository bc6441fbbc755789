#include "KorvanePlugin.hpp"

#include <cmath>

START_NAMESPACE_DISTRHO

using namespace korvane;

namespace {

struct StateSpec {
    const char* key;
    uint32_t hints;
};

// "source" names a file the host may rewrite on restore; "info" and "view" travel to the editor only.
const StateSpec kStates[kStateCount] = {
    {"source", kStateIsFilenamePath},
    {"notes", 0},
    {"locks", 0},
    {"generate", 0},
    {"export", 0},
    {"action", 0},
    {"info", kStateIsHostReadable | kStateIsOnlyForUI},
    {"view", kStateIsHostReadable | kStateIsOnlyForUI},
};

} // namespace

KorvanePlugin::KorvanePlugin() : Plugin(kParamCount, kProgramCount, kStateCount)
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        parameterValues[i].store(kParameters[i].defaultValue);
    // The status and dirty slots keep 0 and 1: their parameters are read from the job worker.
    parameterValues[kParamStatus].store(0.0f);
    parameterValues[kParamDirty].store(1.0f);
}

KorvanePlugin::~KorvanePlugin() = default;

void KorvanePlugin::initParameter(uint32_t index, Parameter& parameter)
{
    if (index >= kParamCount)
        return;
    const ParameterSpec& spec = kParameters[index];
    parameter.hints = spec.hints;
    parameter.name = spec.name;
    parameter.symbol = spec.symbol;
    parameter.unit = spec.unit;
    parameter.ranges.def = spec.defaultValue;
    parameter.ranges.min = spec.minimum;
    parameter.ranges.max = spec.maximum;
}

void KorvanePlugin::initProgramName(uint32_t index, String& programName)
{
    if (index < kProgramCount)
        programName = kProgramNames[index];
}

void KorvanePlugin::initState(uint32_t index, State& state)
{
    if (index >= kStateCount)
        return;
    state.hints = kStates[index].hints;
    state.key = kStates[index].key;
    state.label = kStates[index].key;
    state.defaultValue = "";
}

float KorvanePlugin::getParameterValue(uint32_t index) const
{
    if (index == kParamStatus)
        return static_cast<float>(worker.status());
    if (index == kParamDirty)
        return worker.pending() ? 1.0f : 0.0f;
    if (index < kParamCount)
        return parameterValues[index].load();
    return 0.0f;
}

void KorvanePlugin::setParameterValue(uint32_t index, float value)
{
    if (index >= kFirstOutputParameter || !std::isfinite(value))
        return;
    value = normalizeParameterValue(index, value);
    const float previous = parameterValues[index].exchange(value);
    if (value != previous) {
        if (index <= kParamSeed) {
            worker.settingsChanged();
            stopPlayback();
        } else if (index == kParamVariation) {
            stopPlayback();
        } else if (index == kParamRecord && value > 0.5f) {
            stopPlayback();
        }
    } else if (index == kParamRecord && value > 0.5f) {
        stopPlayback();
    }
}

void KorvanePlugin::loadProgram(uint32_t index)
{
    if (index < kProgramCount)
        setParameterValue(kParamStyle, static_cast<float>(index));
}

void KorvanePlugin::stopPlayback() noexcept
{
    const float previous = parameterValues[kParamPlay].exchange(0.0f);
    if (previous != 0.0f)
        changedParameters.fetch_or(uint64_t{1} << kParamPlay);
}

void KorvanePlugin::setParameterFromPlugin(uint32_t index, float value) noexcept
{
    if (parameterValues[index].exchange(value) != value)
        changedParameters.fetch_or(uint64_t{1} << index);
}

Phrase KorvanePlugin::takeRecording()
{
    return recorder.takePhrase();
}

Plugin* createPlugin()
{
    return new KorvanePlugin();
}

END_NAMESPACE_DISTRHO
