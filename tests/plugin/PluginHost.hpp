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
    static std::unique_lock<std::mutex> lock(KorvanePlugin& p) { return std::unique_lock<std::mutex>(p.stateMutex); }
    // Call with the lock held: no request is waiting to be picked.
    static bool requestsTaken(const KorvanePlugin& p)
    {
        return !p.importRequested && !p.generateRequested && !p.exportRequested && !p.recoverRequested &&
               !p.finalizeRequested.load();
    }
    static std::string statusMessage(KorvanePlugin& p)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        return p.statusMessage;
    }
    static korvane::Phrase phrase(KorvanePlugin& p)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        return p.phrase;
    }
    static std::set<uint32_t> lockedIds(KorvanePlugin& p)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        return p.lockedIds;
    }
    // Raises an import and a generate request in one go, as two commands arriving while the worker is busy.
    static void requestImportAndGenerate(KorvanePlugin& p, const std::string& path)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        p.sourcePath = path;
        p.importRequested = 1;
        p.generateRequested = 1;
        p.statusCode.store(kStatusWorking);
        p.workerWakeup.notify_one();
    }
    static const korvane::ProposalSet* proposals(const KorvanePlugin& p) { return p.currentProposals.load(); }
    // A copy taken under the lock, safe while the worker may publish and retire sets.
    static korvane::ProposalSet proposalsCopy(KorvanePlugin& p)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        const korvane::ProposalSet* set = p.currentProposals.load();
        return set ? *set : korvane::ProposalSet{};
    }
    static bool recordingPending(const KorvanePlugin& p) { return p.recordingPending.load(); }
    static bool capturing(const KorvanePlugin& p) { return p.capturing; }
    static uint32_t capturedCount(const KorvanePlugin& p) { return p.capturedCount.load(); }
    static double playPosition(const KorvanePlugin& p) { return p.playback.position(); }
    static int activeVoices(const korvane::GuideSynth& synth)
    {
        int count = 0;
        for (const korvane::GuideVoice& voice : synth.voices)
            count += voice.active ? 1 : 0;
        return count;
    }
    static int liveVoices(const KorvanePlugin& p) { return activeVoices(p.liveSynth); }
    static int playbackVoices(const KorvanePlugin& p) { return activeVoices(p.playback.synth()); }
    static const korvane::GuideSynth& liveSynth(const KorvanePlugin& p) { return p.liveSynth; }
    static const korvane::GuideSynth& playbackSynth(const KorvanePlugin& p) { return p.playback.synth(); }
    static float smoothedLevel(const KorvanePlugin& p) { return p.smoothedLevel; }
    static bool workerRunning(const KorvanePlugin& p) { return p.workerThread.joinable(); }
    // Builds the current phrase again and publishes it, as the worker does, from the calling thread.
    static void publishRebuilt(KorvanePlugin& p)
    {
        std::lock_guard<std::mutex> guard(p.stateMutex);
        p.publishProposals(p.buildProposals(p.phrase, p.snapshotSettings()).release());
    }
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
    // What a host restores.
    void setState(const char* key, const char* value) { plugin->setState(key, value); }
    // What the live editor sends through direct access.
    void editorSetState(const char* key, const char* value) { instance().editorSetState(key, value); }

    void activate() { plugin->activate(); }
    void deactivate() { plugin->deactivate(); }

    // Runs one block with the given MIDI events; the audio lands in left() and right().
    void run(uint32_t frames, const std::vector<DISTRHO::MidiEvent>& events = {});
    void setTimePosition(const DISTRHO::TimePosition& position) { plugin->setTimePosition(position); }
    const std::vector<float>& left() const { return outputs[0]; }
    const std::vector<float>& right() const { return outputs[1]; }

    // Parameter change requests made by the plugin, oldest first.
    std::vector<ParameterRequest> requests;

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

    DISTRHO::PluginExporter* plugin = nullptr;
    std::vector<float> outputs[2];
};

} // namespace korvane::test
