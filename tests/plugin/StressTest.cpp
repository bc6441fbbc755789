// Every thread the host may use, at once: blocks on one thread, the worker publishing sets, and others
// changing parameters and states. Meant for the ThreadSanitizer build; bounded in time.

#include "PluginHost.hpp"

#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace korvane;
using namespace korvane::test;

// Three threads share one host until a flag stops them, while the plugin's worker builds what they
// ask for. Results in between are not checked, since they depend on timing. What counts is that
// the run ends and the plugin then comes to rest.
TEST(PluginStress, AllThreadsAtOnce)
{
    PluginHost host(48000.0, 128);
    DISTRHO::KorvanePlugin& plugin = host.instance();
    Phrase phrase;
    // Notes start 0.25 apart and last 0.5, so neighbours overlap. Pitches cycle through 48 to 71.
    for (uint32_t i = 0; i < 64; ++i)
        phrase.notes.push_back({i * 0.25, 0.5, 48 + static_cast<int32_t>(i % 24), 90, 0, i, 0});
    // Built before the threads start and not changed afterwards, so the states thread can read it
    // without a lock.
    const std::string notes = formatPhraseText(phrase);
    host.setState("notes", notes.c_str());
    host.activate();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        int block = 0;
        while (!done.load()) {
            std::vector<DISTRHO::MidiEvent> events;
            if (block % 8 == 0)
                events.push_back(PluginHost::noteOn(0, static_cast<uint8_t>(50 + block % 20), 100));
            // The note off comes four blocks after its note on and must name the same pitch: block
            // 8 starts 58, and block 12 ends 50 + (12 - 4) % 20 = 58.
            if (block % 8 == 4)
                events.push_back(PluginHost::noteOff(3, static_cast<uint8_t>(50 + (block - 4) % 20)));
            host.run(128, events);
            ++block;
        }
    });
    std::thread parameters([&] {
        for (int i = 0; !done.load(); ++i) {
            host.setParameter(static_cast<uint32_t>(i % kParamCount), static_cast<float>(i % 7));
            // The sweep above also writes the play parameter, and lock toggles stop playback, so
            // play is switched on again in each round.
            host.setParameter(kParamPlay, 1.0f);
            // Recording flips every 50 rounds: off for 0 to 49, on for 50 to 99.
            host.setParameter(kParamRecord, (i / 50) % 2 ? 1.0f : 0.0f);
            (void)host.parameter(kParamStatus);
            std::this_thread::yield();
        }
    });
    std::thread states([&] {
        for (int i = 0; !done.load(); ++i) {
            switch (i % 6) {
            case 0:
                host.editor().generate();
                break;
            case 1:
                host.editor().toggleLock(3);
                break;
            case 2:
                host.setState("locks", "1 2 3 ");
                break;
            case 3:
                host.setState("notes", notes.c_str());
                break;
            case 4:
                (void)plugin.viewText();
                break;
            default:
                (void)plugin.infoText();
                (void)host.state("notes");
                break;
            }
            // With this pause a full cycle of the six cases takes at least 1.2 ms.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    done.store(true);
    // All three threads hold references to host, done and notes, so they must be joined before
    // this function returns.
    audio.join();
    parameters.join();
    states.join();
    EXPECT_TRUE(host.settle());
}
