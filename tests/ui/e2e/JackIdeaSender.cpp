// Plays a short idea into a JACK MIDI input, the way a keyboard player would: a JACK client with one MIDI
// output that waits until something is connected to it, then sends each note on and off at its time.
//
//   jack_idea_sender <client name> <milliseconds per note> <pitch> [<pitch> ...]
//
// Each note sounds for four fifths of its step. Exits 0 once every event went out, 1 on any failure.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct TimedEvent {
    uint64_t frame; // from the first cycle after the connection
    uint8_t bytes[3];
};

struct Sender {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<TimedEvent> events;
    bool started = false;
    uint64_t elapsed = 0;
    size_t next = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> done{false};
};

int process(jack_nframes_t frames, void* argument)
{
    auto& sender = *static_cast<Sender*>(argument);
    void* buffer = jack_port_get_buffer(sender.port, frames);
    jack_midi_clear_buffer(buffer);
    if (!sender.started) {
        if (jack_port_connected(sender.port) == 0)
            return 0;
        sender.started = true;
        sender.connected = true;
    }
    const uint64_t cycleEnd = sender.elapsed + frames;
    while (sender.next < sender.events.size() && sender.events[sender.next].frame < cycleEnd) {
        const TimedEvent& event = sender.events[sender.next];
        const auto offset = static_cast<jack_nframes_t>(event.frame - sender.elapsed);
        if (jack_midi_event_write(buffer, offset, event.bytes, sizeof event.bytes) != 0)
            break; // buffer full: the rest goes in the next cycle
        ++sender.next;
    }
    sender.elapsed = cycleEnd;
    if (sender.next == sender.events.size())
        sender.done = true;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <client name> <milliseconds per note> <pitch> [<pitch> ...]\n", argv[0]);
        return 1;
    }
    Sender sender;
    jack_status_t status{};
    sender.client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (sender.client == nullptr) {
        std::fprintf(stderr, "cannot reach the JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    sender.port = jack_port_register(sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (sender.port == nullptr) {
        std::fprintf(stderr, "cannot register the MIDI output\n");
        return 1;
    }

    const double rate = jack_get_sample_rate(sender.client);
    const double step = std::atof(argv[2]) / 1000.0 * rate;
    for (int i = 3; i < argc; ++i) {
        const auto pitch = static_cast<uint8_t>(std::atoi(argv[i]) & 0x7f);
        const auto on = static_cast<uint64_t>((i - 3) * step);
        const auto off = static_cast<uint64_t>((i - 3 + 0.8) * step);
        sender.events.push_back({on, {0x90, pitch, 96}});
        sender.events.push_back({off, {0x80, pitch, 0}});
    }

    jack_set_process_callback(sender.client, process, &sender);
    if (jack_activate(sender.client) != 0) {
        std::fprintf(stderr, "cannot activate the client\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sender.done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One more period so the last events leave the buffer before the port goes away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    jack_deactivate(sender.client);
    jack_client_close(sender.client);
    if (!sender.done) {
        std::fprintf(stderr, sender.connected ? "timed out while sending\n" : "nothing was connected\n");
        return 1;
    }
    return 0;
}
