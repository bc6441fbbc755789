#pragma once

// The plugin hosted in-process through the framework's own PluginExporter, the way its wrappers drive it.

#include "DistrhoPluginInternal.hpp"
#include "KorvanePlugin.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

START_NAMESPACE_DISTRHO

// Reads and pokes members that no framework call exposes.
struct KorvanePluginProbe {
    static uint32_t settingsRevision(const KorvanePlugin& p) { return p.settingsRevision.load(); }
    static uint8_t settingsDirty(const KorvanePlugin& p) { return p.settingsDirty.load(); }
    static uint64_t changedParameters(const KorvanePlugin& p) { return p.changedParameters.load(); }
    static int32_t statusCode(const KorvanePlugin& p) { return p.statusCode.load(); }
    static void setStatusCode(KorvanePlugin& p, int32_t code) { p.statusCode.store(code); }
    static void setSettingsDirty(KorvanePlugin& p, uint8_t dirty) { p.settingsDirty.store(dirty); }
    static void loadProgram(KorvanePlugin& p, uint32_t index) { p.loadProgram(index); }
    static bool workerRunning(const KorvanePlugin& p) { return p.workerThread.joinable(); }
};

END_NAMESPACE_DISTRHO

namespace korvane::test {

struct ParameterRequest {
    uint32_t index;
    float value;
};

class PluginHost {
public:
    explicit PluginHost(double sampleRate = 48000.0, uint32_t bufferSize = 256);
    ~PluginHost();

    DISTRHO::PluginExporter& exporter() { return *plugin; }
    DISTRHO::KorvanePlugin& instance();

    float parameter(uint32_t index) const { return plugin->getParameterValue(index); }
    void setParameter(uint32_t index, float value) { plugin->setParameterValue(index, value); }
    void loadProgram(uint32_t index) { plugin->loadProgram(index); }
    std::string state(const char* key) const;
    void setState(const char* key, const char* value) { plugin->setState(key, value); }

    void activate() { plugin->activate(); }
    void deactivate() { plugin->deactivate(); }

    // Runs one block with the given MIDI events; the audio lands in left() and right().
    void run(uint32_t frames, const std::vector<DISTRHO::MidiEvent>& events = {});
    void setTimePosition(const DISTRHO::TimePosition& position) { plugin->setTimePosition(position); }
    const std::vector<float>& left() const { return outputs[0]; }
    const std::vector<float>& right() const { return outputs[1]; }

    // Parameter change requests made by the plugin, oldest first.
    std::vector<ParameterRequest> requests;

    static DISTRHO::MidiEvent noteOn(uint32_t frame, uint8_t pitch, uint8_t velocity, uint8_t channel = 0);
    static DISTRHO::MidiEvent noteOff(uint32_t frame, uint8_t pitch, uint8_t channel = 0);

private:
    static bool onParameterRequest(void* self, uint32_t index, float value);

    DISTRHO::PluginExporter* plugin = nullptr;
    std::vector<float> outputs[2];
};

} // namespace korvane::test
