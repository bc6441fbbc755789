// Listens on a JACK MIDI input, the way the user's instrument would behind the plugin: prints every note it
// receives and waits until the expected note-ons have come, in order.
//
//   jack_midi_receiver <client name> <seconds> <pitch> [<pitch> ...]
//
// Exits 0 once the note-ons of the given pitches arrived in that order (other notes in between are ignored),
// 1 on timeout or failure.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Received {
    uint64_t frame; // from the client's first cycle
    uint8_t bytes[3];
};

// Shared between the JACK callback and main. The callback fills events and then raises count; main
// reads entries below count and leaves elapsed alone. The array has a fixed size, so entries stay
// in place while main reads them.
struct Receiver {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::array<Received, 4096> events{};
    std::atomic<size_t> count{0};
    uint64_t elapsed = 0;
};

// JACK calls this for each cycle on its real-time thread, so it neither allocates, locks nor
// prints; main does the printing.
int process(jack_nframes_t frames, void* argument)
{
    auto& receiver = *static_cast<Receiver*>(argument);
    void* buffer = jack_port_get_buffer(receiver.port, frames);
    const uint32_t available = jack_midi_get_event_count(buffer);
    size_t count = receiver.count.load();
    // Once all 4096 places are taken, further events are dropped and the stored ones stay
    // untouched.
    for (uint32_t i = 0; i < available && count < receiver.events.size(); ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size != 3)
            continue;
        Received& kept = receiver.events[count++];
        // event.time counts from the start of this cycle: with 1024 frames elapsed, an event at 10
        // is stored as 1034.
        kept.frame = receiver.elapsed + event.time;
        // Copied because the port buffer belongs to JACK and is valid just for this cycle.
        for (int b = 0; b < 3; ++b)
            kept.bytes[b] = event.buffer[b];
    }
    // Published after the bytes are written, so a reader that sees the new count also sees
    // complete entries.
    receiver.count.store(count);
    receiver.elapsed += frames;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <client name> <seconds> <pitch> [<pitch> ...]\n", argv[0]);
        return 1;
    }
    std::vector<int> expected;
    for (int i = 3; i < argc; ++i)
        expected.push_back(std::atoi(argv[i]));
    Receiver receiver;
    jack_status_t status{};
    // JackNoStartServer makes this fail when no server is running instead of launching one.
    receiver.client = jack_client_open(argv[1], JackNoStartServer, &status);
    if (receiver.client == nullptr) {
        std::fprintf(stderr, "cannot reach the JACK server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    receiver.port = jack_port_register(receiver.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // The callback has to be set before activation, because cycles start as soon as the client is
    // active.
    if (receiver.port == nullptr || jack_set_process_callback(receiver.client, process, &receiver) != 0 ||
        jack_activate(receiver.client) != 0) {
        std::fprintf(stderr, "cannot start the MIDI input\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    size_t printed = 0;
    size_t matched = 0;
    while (matched < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const size_t count = receiver.count.load();
        for (; printed < count; ++printed) {
            const Received& event = receiver.events[printed];
            std::printf("%llu %02x %d %d\n", static_cast<unsigned long long>(event.frame), event.bytes[0],
                        event.bytes[1], event.bytes[2]);
            // A note-on with velocity 0 is a note-off in MIDI. The mask removes the channel, so
            // 0x93 counts just like 0x90.
            const bool noteOn = (event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] != 0;
            // Expecting 60 64, the notes 64 60 64 match at the second and third. The bound is
            // checked again because one batch can hold more notes after the last match.
            if (noteOn && matched < expected.size() && event.bytes[1] == expected[matched])
                ++matched;
        }
        std::fflush(stdout);
    }
    // Closed before receiver goes out of scope, since the callback writes to it.
    jack_client_close(receiver.client);
    // Decided by the matches and not by the clock, so notes found in the last pass still count.
    if (matched < expected.size()) {
        std::fprintf(stderr, "only %zu of the %zu expected notes arrived\n", matched, expected.size());
        return 1;
    }
    return 0;
}
