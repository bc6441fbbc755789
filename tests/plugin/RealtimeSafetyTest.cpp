// The audio thread must never allocate or lock. This executable counts heap allocations and mutex locks
// made by the thread that runs the plugin's blocks, while a worker publishes new sets and another thread
// changes parameters and states.

#include "PluginHost.hpp"

#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
thread_local bool countingThisThread = false;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> locks{0};

void* countedAllocation(std::size_t size)
{
    if (countingThisThread)
        allocations.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

// Every lock taken through std::mutex and friends lands here before the C library's own.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using LockFunction = int (*)(pthread_mutex_t*);
    static const LockFunction real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (countingThisThread)
        locks.fetch_add(1);
    return real(mutex);
}

using namespace korvane;
using namespace korvane::test;

TEST(RealtimeSafety, RunNeitherAllocatesNorLocks)
{
    for (const bool midiOutAndFollow : {false, true}) {
        SCOPED_TRACE(midiOutAndFollow ? "MIDI out and following on" : "both off");
        allocations.store(0);
        locks.store(0);
        PluginHost host(48000.0, 256);
        DISTRHO::KorvanePlugin& plugin = host.instance();
        host.requests.reserve(1 << 20); // the host's own bookkeeping must not count

        Phrase phrase;
        for (uint32_t i = 0; i < 256; ++i)
            phrase.notes.push_back({i * 0.125, 0.5, 40 + static_cast<int32_t>(i % 48), 100, 0, i, 0});
        host.setState("notes", formatPhraseText(phrase).c_str());
        ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusProposalsReady; }));

        host.activate();
        host.setParameter(kParamTempo, 240.0f);
        host.setParameter(kParamPlay, 1.0f);
        // Room for fewer events than the busiest blocks send: what the host refuses waits for the next block.
        host.midiOut.reserve(48);
        host.setParameter(kParamMidiOut, midiOutAndFollow ? 1.0f : 0.0f);
        host.setParameter(kParamFollow, midiOutAndFollow ? 1.0f : 0.0f);

        std::atomic<bool> done{false};
        // Publishes new sets and moves settings while the blocks run.
        std::thread other([&] {
            for (int i = 0; !done.load(); ++i) {
                host.setParameter(kParamSeed, static_cast<float>(i % 50));
                host.editor().generate();
                host.setParameter(kParamVariation, static_cast<float>(i % 4));
                host.setParameter(kParamPlay, 1.0f);
                host.setParameter(kParamLevel, -float(i % 30));
                host.setParameter(kParamRecord, (i / 7) % 2 ? 1.0f : 0.0f);
                if (midiOutAndFollow) {
                    host.setParameter(kParamMidiOut, (i / 11) % 5 ? 1.0f : 0.0f);
                    host.setParameter(kParamBypass, i % 37 == 0 ? 1.0f : 0.0f);
                }
                if (i % 5 == 0)
                    host.editor().restart();
                else
                    host.editor().toggleLock(1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

        std::vector<DISTRHO::MidiEvent> events;
        events.reserve(64);
        for (uint8_t note = 0; note < 64; ++note)
            events.push_back(PluginHost::noteOn(note * 4, static_cast<uint8_t>(30 + note), 100));
        std::vector<DISTRHO::MidiEvent> offs;
        offs.reserve(64);
        for (uint8_t note = 0; note < 64; ++note)
            offs.push_back(PluginHost::noteOff(note * 4, static_cast<uint8_t>(30 + note)));
        const std::vector<DISTRHO::MidiEvent> none;

        bool sentMidi = false;
        // Warm the host's output buffers first: resizing them is the host's business.
        host.run(256);
        for (int block = 0; block < 3000; ++block) {
            const std::vector<DISTRHO::MidiEvent>& blockEvents = block % 40 == 0    ? events
                                                                 : block % 40 == 20 ? offs
                                                                                    : none;
            if (midiOutAndFollow) {
                // The song rolls with a position, jumps back now and then, stops, and rolls without a position.
                DISTRHO::TimePosition time;
                time.playing = block % 500 < 450;
                time.bbt.valid = block % 1000 < 900;
                const double beat = (block % 300) * 256.0 * 130.0 / (60.0 * 48000.0);
                time.bbt.beatsPerBar = block % 2000 < 1000 ? 4.0f : 3.0f;
                time.bbt.beatType = 4.0f;
                time.bbt.ticksPerBeat = 1920.0;
                time.bbt.bar = static_cast<int32_t>(beat / time.bbt.beatsPerBar) + 1;
                const double inBar = beat - (time.bbt.bar - 1) * time.bbt.beatsPerBar;
                time.bbt.beat = static_cast<int32_t>(inBar) + 1;
                time.bbt.tick = (inBar - static_cast<int32_t>(inBar)) * 1920.0;
                time.bbt.beatsPerMinute = 130.0;
                host.setTimePosition(time);
            }
            countingThisThread = true;
            host.run(256, blockEvents);
            countingThisThread = false;
            sentMidi = sentMidi || !host.midiOut.empty();
            host.midiOut.clear();
        }
        done.store(true);
        other.join();

        EXPECT_EQ(allocations.load(), 0u);
        EXPECT_EQ(locks.load(), 0u);
        // The MIDI paths ran, and so did the reports of parameters the plugin changed itself.
        EXPECT_EQ(sentMidi, midiOutAndFollow);
        EXPECT_FALSE(host.requestsFor(kParamPlay).empty());
        if (midiOutAndFollow) {
            EXPECT_FALSE(host.requestsFor(kParamTempo).empty());
        }
    }
    // The check itself works: a lock on this thread is seen.
    allocations.store(0);
    locks.store(0);
    std::mutex probe;
    countingThisThread = true;
    {
        std::lock_guard<std::mutex> guard(probe);
    }
    auto* leak = new int(1);
    countingThisThread = false;
    delete leak;
    EXPECT_EQ(locks.load(), 1u);
    EXPECT_EQ(allocations.load(), 1u);
}
