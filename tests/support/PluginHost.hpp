#pragma once

// The plugin hosted in-process through the framework's own PluginExporter, the way its wrappers drive it.

#include "DistrhoPluginInternal.hpp"
#include "KorvanePlugin.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// Holds the worker still between taking a job and committing it, and sets results that no request reaches
// in a moment.
struct JobWorkerProbe {
    static std::unique_lock<std::mutex> lock(JobWorker& w)
    {
        return std::unique_lock<std::mutex>(w.session.stateMutex);
    }
    static void setStatusCode(JobWorker& w, int32_t code) { w.session.statusCode.store(code); }
    static void setSettingsDirty(JobWorker& w, uint8_t dirty) { w.session.settingsDirty.store(dirty); }
};

} // namespace korvane

START_NAMESPACE_DISTRHO

// Reads and pokes what neither the framework nor the job worker's interface shows: the audio thread's own
// members and the parameter reports not yet sent.
struct KorvanePluginProbe {
    static uint64_t changedParameters(const KorvanePlugin& p) { return p.parameterStore.pendingReports(); }
    // Out-of-range program indexes, which the framework filters before they reach the plugin.
    static void loadProgram(KorvanePlugin& p, uint32_t index) { p.loadProgram(index); }
    // The worker's lock, held to keep it from committing while a test changes an input.
    static std::unique_lock<std::mutex> lock(KorvanePlugin& p) { return korvane::JobWorkerProbe::lock(p.worker); }
    static void setStatusCode(KorvanePlugin& p, int32_t code)
    {
        korvane::JobWorkerProbe::setStatusCode(p.worker, code);
    }
    static void setSettingsDirty(KorvanePlugin& p, uint8_t dirty)
    {
        korvane::JobWorkerProbe::setSettingsDirty(p.worker, dirty);
    }
    static bool capturing(const KorvanePlugin& p) { return p.recorder.isCapturing(); }
    static uint32_t capturedCount(const KorvanePlugin& p) { return p.recorder.eventCount(); }
    static double playPosition(const KorvanePlugin& p) { return p.engine.player().position(); }
    static int activeVoices(const korvane::GuideSynth& synth)
    {
        int count = 0;
        for (const korvane::GuideVoice& voice : synth.voices())
            count += voice.active ? 1 : 0;
        return count;
    }
    static int liveVoices(const KorvanePlugin& p) { return activeVoices(p.engine.live()); }
    static int playbackVoices(const KorvanePlugin& p) { return activeVoices(p.engine.player().synth()); }
    static const korvane::GuideSynth& liveSynth(const KorvanePlugin& p) { return p.engine.live(); }
    static const korvane::GuideSynth& playbackSynth(const KorvanePlugin& p) { return p.engine.player().synth(); }
    static float smoothedLevel(const KorvanePlugin& p) { return p.engine.level(); }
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
    // The job worker's results.
    const korvane::JobWorker& jobs() { return instance().jobs(); }

    float parameter(uint32_t index) const { return plugin->getParameterValue(index); }
    void setParameter(uint32_t index, float value) { plugin->setParameterValue(index, value); }
    void loadProgram(uint32_t index) { plugin->loadProgram(index); }
    std::string state(const char* key) const;
    // What a host restores.
    void setState(const char* key, const char* value) { plugin->setState(key, value); }
    // The live editor's link, found from the instance pointer as the editor finds it.
    korvane::EditorLink& editor() { return *korvane::editorLinkOf(plugin->getInstancePointer()); }
    // Whether the plugin asked, since the last call, that the host mark its project as modified.
    bool takeProjectModified() { return plugin->takeStateChangedNotification(); }

    void activate() { plugin->activate(); }
    void deactivate() { plugin->deactivate(); }

    // Runs one block with the given MIDI events; the audio lands in left() and right().
    void run(uint32_t frames, const std::vector<DISTRHO::MidiEvent>& events = {});
    void setTimePosition(const DISTRHO::TimePosition& position) { plugin->setTimePosition(position); }
    const std::vector<float>& left() const { return outputs[0]; }
    const std::vector<float>& right() const { return outputs[1]; }

    // Parameter change requests made by the plugin, oldest first.
    std::vector<ParameterRequest> requests;
    // The MIDI the plugin sent, up to the capacity reserved, oldest first; frames are within their block.
    std::vector<DISTRHO::MidiEvent> midiOut;

    // Waits until the worker has taken every request and the status is no longer "working" or "export
    // pending"; false on timeout.
    bool settle(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Runs blocks until the condition holds; false on timeout.
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

    // Requests for one parameter, in order.
    std::vector<float> requestsFor(uint32_t index) const;

    static DISTRHO::MidiEvent noteOn(uint32_t frame, uint8_t pitch, uint8_t velocity, uint8_t channel = 0);
    static DISTRHO::MidiEvent noteOff(uint32_t frame, uint8_t pitch, uint8_t channel = 0);

private:
    static bool onParameterRequest(void* self, uint32_t index, float value);
    static bool onWriteMidi(void* self, const DISTRHO::MidiEvent& event);

    DISTRHO::PluginExporter* plugin = nullptr;
    std::vector<float> outputs[2];
};

} // namespace korvane::test
