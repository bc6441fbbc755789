/*
 * Creates the plugin through the framework's exporter, feeds it blocks and MIDI, and records what
 * it sends back. The constructor sets the framework's globals for the new instance and hands over
 * static callbacks, which find their host again through the pointer passed with them. Output
 * events and parameter requests collect in public vectors for the tests to inspect. Waiting is
 * done by polling with a deadline, so a stuck worker gives false instead of hanging the test.
 */
#include "PluginHost.hpp"

#include <thread>

START_NAMESPACE_DISTRHO
// Set by the framework's wrappers before each instance is created.
extern uint32_t d_nextBufferSize;
extern double d_nextSampleRate;
extern bool d_nextCanRequestParameterValueChanges;
END_NAMESPACE_DISTRHO

namespace korvane::test {

PluginHost::PluginHost(double sampleRate, uint32_t bufferSize)
{
    // These must be set before the exporter is created, as the plugin takes its sample rate and
    // buffer size from them during construction.
    DISTRHO::d_nextBufferSize = bufferSize;
    DISTRHO::d_nextSampleRate = sampleRate;
    DISTRHO::d_nextCanRequestParameterValueChanges = true;
    plugin = new DISTRHO::PluginExporter(this, &PluginHost::onWriteMidi, &PluginHost::onParameterRequest, nullptr);
    // Cleared again so that the values do not carry over to an instance created elsewhere.
    DISTRHO::d_nextBufferSize = 0;
    DISTRHO::d_nextSampleRate = 0.0;
    DISTRHO::d_nextCanRequestParameterValueChanges = false;
}

PluginHost::~PluginHost()
{
    // An active plugin is deactivated before it is deleted, as a host would do.
    if (plugin->isActive())
        plugin->deactivate();
    delete plugin;
}

DISTRHO::KorvanePlugin& PluginHost::instance()
{
    return *static_cast<DISTRHO::KorvanePlugin*>(plugin->getInstancePointer());
}

std::string PluginHost::state(const char* key) const
{
    const DISTRHO::String value = plugin->getStateValue(key);
    return std::string(value.buffer(), value.length());
}

void PluginHost::run(uint32_t frames, const std::vector<DISTRHO::MidiEvent>& events)
{
    // Both channels are resized to this block, so left() and right() show the latest run and
    // nothing older.
    for (std::vector<float>& channel : outputs)
        channel.assign(frames, 1.0f); // garbage the plugin must overwrite
    float* out[2] = {outputs[0].data(), outputs[1].data()};
    plugin->run(nullptr, out, frames, events.data(), static_cast<uint32_t>(events.size()));
}

bool PluginHost::onWriteMidi(void* self, const DISTRHO::MidiEvent& event)
{
    // With nothing reserved the capacity is normally 0 and all events are refused, so a test that
    // wants output must reserve room first.
    std::vector<DISTRHO::MidiEvent>& sent = static_cast<PluginHost*>(self)->midiOut;
    // Like a host's fixed event buffer: full is full, so a test that reserves counts no allocation.
    if (sent.size() == sent.capacity())
        return false;
    sent.push_back(event);
    return true;
}

// The channel must be 0 to 15: channel 2 gives 0x92, while a larger value would spill into the
// message type bits.
DISTRHO::MidiEvent PluginHost::noteOn(uint32_t frame, uint8_t pitch, uint8_t velocity, uint8_t channel)
{
    DISTRHO::MidiEvent event{};
    event.frame = frame;
    event.size = 3;
    event.data[0] = static_cast<uint8_t>(0x90 | channel);
    event.data[1] = pitch;
    event.data[2] = velocity;
    return event;
}

DISTRHO::MidiEvent PluginHost::noteOff(uint32_t frame, uint8_t pitch, uint8_t channel)
{
    DISTRHO::MidiEvent event{};
    event.frame = frame;
    event.size = 3;
    event.data[0] = static_cast<uint8_t>(0x80 | channel);
    event.data[1] = pitch;
    event.data[2] = 0;
    return event;
}

// Runs no blocks itself; if progress needs them, the condition has to run them. The condition is
// tested before the deadline, so one that already holds succeeds even with a zero timeout.
bool PluginHost::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool PluginHost::settle(std::chrono::milliseconds timeout)
{
    const korvane::JobWorker& worker = jobs();
    return waitFor(
        [&] {
            // Both checks are needed: the status can look finished while a request is still
            // waiting to be taken by the worker.
            const int32_t status = worker.status();
            if (status == korvane::kStatusWorking || status == korvane::kStatusExportPending)
                return false;
            return worker.requestsTaken();
        },
        timeout);
}

std::vector<float> PluginHost::requestsFor(uint32_t index) const
{
    std::vector<float> values;
    for (const ParameterRequest& request : requests)
        if (request.index == index)
            values.push_back(request.value);
    return values;
}

bool PluginHost::onParameterRequest(void* self, uint32_t index, float value)
{
    // Unlike the MIDI output this list may grow, so no request is refused for lack of room.
    static_cast<PluginHost*>(self)->requests.push_back({index, value});
    return true;
}

} // namespace korvane::test
