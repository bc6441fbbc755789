#include "PluginHost.hpp"

#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// A plugin with a published proposal set for the given notes (restored the way a host restores a project).
class AudioTest : public ::testing::Test {
protected:
    void publish(const Phrase& phrase)
    {
        host.setState("notes", formatPhraseText(phrase).c_str());
        ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusProposalsReady; }))
            << plugin.jobs().message();
    }
    static Phrase twoNotes()
    {
        Phrase phrase;
        phrase.notes = {{0.0, 1.0, 60, 100, 0, 0, 0}, {1.0, 1.0, 64, 100, 0, 1, 0}};
        return phrase;
    }
    // Runs whole blocks until the condition holds after a block; gives the number of blocks run.
    int runUntil(const std::function<bool()>& condition, int maxBlocks = 100000)
    {
        for (int blocks = 1; blocks <= maxBlocks; ++blocks) {
            host.run(kBlock);
            if (condition())
                return blocks;
        }
        return -1;
    }
    std::vector<int32_t> playbackPitches(bool includeReleased = false)
    {
        std::vector<int32_t> pitches;
        for (const GuideVoice& voice : Probe::playbackSynth(plugin).voices())
            if (voice.active && (includeReleased || !voice.released))
                pitches.push_back(voice.pitch);
        return pitches;
    }
    static float peakOf(const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (float sample : samples)
            peak = std::max(peak, std::fabs(sample));
        return peak;
    }

    PluginHost host{kRate, kBlock};
    DISTRHO::KorvanePlugin& plugin = host.instance();
};

} // namespace

TEST_F(AudioTest, SilenceReadsMinus90AndNoSetMeansNoPlayback)
{
    host.activate();
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock);
    EXPECT_EQ(peakOf(host.left()), 0.0f);
    EXPECT_NEAR(host.parameter(kParamOutpeak), -90.0f, 1e-3);
    EXPECT_EQ(host.parameter(kParamPosition), 0.0f);
    EXPECT_EQ(host.parameter(kParamPlay), 1.0f); // stays on, but there is nothing to play

    // The live synth sounds without any set, on both outputs alike.
    host.run(kBlock, {PluginHost::noteOn(0, 69, 100)});
    EXPECT_GT(peakOf(host.left()), 0.001f);
    EXPECT_EQ(host.left(), host.right());
    EXPECT_GT(host.parameter(kParamOutpeak), -60.0f);
}

TEST_F(AudioTest, BypassIsExactSilenceAndStartsNoVoice)
{
    publish(twoNotes());
    host.activate();
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock, {PluginHost::noteOn(0, 60, 100)});
    ASSERT_GT(peakOf(host.left()), 0.0f);

    host.setParameter(kParamBypass, 1.0f);
    for (int i = 0; i < 4; ++i) {
        host.run(kBlock, {PluginHost::noteOn(10, 72, 127), PluginHost::noteOn(20, 48, 90, 3)});
        for (uint32_t s = 0; s < kBlock; ++s) {
            ASSERT_EQ(host.left()[s], 0.0f);
            ASSERT_EQ(host.right()[s], 0.0f);
        }
    }
    EXPECT_TRUE(playbackPitches().empty());
    for (const GuideVoice& voice : Probe::liveSynth(plugin).voices())
        EXPECT_TRUE(!voice.active || voice.released);
    EXPECT_NEAR(host.parameter(kParamOutpeak), -90.0f, 1e-3);
}

TEST_F(AudioTest, LevelGlidesTowardItsTarget)
{
    host.activate();
    host.setParameter(kParamLevel, -36.0f);
    const float target = std::pow(10.0f, 0.05f * -36.0f);
    float expected = 0.25f;
    host.run(kBlock);
    for (uint32_t i = 0; i < kBlock; ++i)
        expected += (target - expected) * 0.002f;
    EXPECT_FLOAT_EQ(Probe::smoothedLevel(plugin), expected);
    for (int i = 0; i < 200; ++i)
        host.run(kBlock);
    EXPECT_NEAR(Probe::smoothedLevel(plugin), 0.0158f, 0.0001f);
}

TEST_F(AudioTest, LoopWrapCutsVoicesAndFiresTheFirstEventAgain)
{
    publish(twoNotes()); // loop length 2 beats
    host.activate();
    host.setParameter(kParamTempo, 240.0f); // 12000 samples a beat
    host.setParameter(kParamPlay, 1.0f);
    double previous = 0.0;
    const int blocks = runUntil([&] {
        const double position = Probe::playPosition(plugin);
        const bool wrapped = position < previous;
        previous = position;
        return wrapped;
    });
    ASSERT_GT(blocks, 0);
    // The wrap comes after the phrase plus its 0.15-beat tail.
    EXPECT_NEAR(blocks * kBlock, 2.15 * 12000, kBlock);
    EXPECT_EQ(playbackPitches(true), std::vector<int32_t>{60});
    EXPECT_EQ(host.parameter(kParamPlay), 1.0f);
}

TEST_F(AudioTest, PhraseWithoutLoopEndsAndReportsIt)
{
    Phrase phrase;
    phrase.notes = {{0.0, 4.0, 60, 100, 0, 0, 0}};
    publish(phrase);
    host.activate();
    host.setParameter(kParamTempo, 120.0f);
    host.setParameter(kParamLoop, 0.0f);
    host.setParameter(kParamPlay, 1.0f);

    host.run(kBlock * 100);
    EXPECT_NEAR(host.parameter(kParamPosition), 100.0 * kBlock * 100 / kRate * 2.0 / 4.0, 0.01);

    host.requests.clear();
    const int blocks = runUntil([&] { return host.parameter(kParamPlay) == 0.0f; }, 2000);
    ASSERT_GT(blocks, 0);
    // (4 + 0.15) beats at 120 BPM is 2.075 s.
    const double endSample = (100.0 + blocks) * kBlock;
    EXPECT_NEAR(endSample / kRate, 2.075, kBlock / kRate);
    EXPECT_EQ(host.requestsFor(kParamPlay), std::vector<float>{0.0f});
    EXPECT_EQ(host.parameter(kParamPosition), 100.0f);
    // The note is released, not cut, and nothing new starts.
    EXPECT_TRUE(playbackPitches().empty());
    EXPECT_FALSE(playbackPitches(true).empty());

    // Playing again starts over.
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock);
    EXPECT_LT(host.parameter(kParamPosition), 1.0f);
    EXPECT_EQ(playbackPitches(), std::vector<int32_t>{60});
}

TEST_F(AudioTest, PendingSettingsSilenceProposalsButNotTheSource)
{
    publish(twoNotes());
    host.activate();
    host.setParameter(kParamVariation, 2.0f);
    host.setParameter(kParamCorrect, 10.0f); // pending
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock * 8);
    EXPECT_EQ(host.parameter(kParamPosition), 0.0f);
    EXPECT_TRUE(playbackPitches().empty());

    host.setParameter(kParamVariation, 0.0f);
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock * 8);
    EXPECT_GT(host.parameter(kParamPosition), 0.0f);
    EXPECT_EQ(playbackPitches(), std::vector<int32_t>{60});
}

TEST_F(AudioTest, NewlyPublishedSetStartsFromZero)
{
    publish(twoNotes());
    host.activate();
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock * 100);
    ASSERT_GT(Probe::playPosition(plugin), 0.5);

    Phrase other = twoNotes();
    other.notes[0].pitch = 62;
    publish(other);
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock);
    EXPECT_LT(Probe::playPosition(plugin), 0.1);
    EXPECT_EQ(playbackPitches(), std::vector<int32_t>{62});
}

TEST_F(AudioTest, RewindActionGoesBackToTheStart)
{
    publish(twoNotes());
    host.activate();
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock * 100);
    host.editor().restart();
    EXPECT_EQ(host.parameter(kParamPlay), 0.0f);
    host.setParameter(kParamPlay, 1.0f);
    host.run(kBlock);
    EXPECT_LT(Probe::playPosition(plugin), 0.1);
}

// The editor's thread changes the tab or rewinds while the audio thread runs blocks back to back. Either stops
// the phrase: no block may pair the new tab or the rewind with the "play" still on from before, which would sound
// the phrase's first notes for one block and leave it one block past its start, so the next ESCUCHAR skips them.
TEST_F(AudioTest, TabOrRewindFromTheEditorsThreadLeavesThePhraseSilentAtItsStart)
{
    publish(twoNotes());
    host.activate();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> blocks{0};
    // One-frame blocks make the audio thread read the parameters as often as it can.
    std::thread audio([&] {
        while (!done.load()) {
            host.run(1);
            blocks.fetch_add(1);
        }
    });
    auto waitBlocks = [&](uint64_t count) {
        const uint64_t until = blocks.load() + count;
        while (blocks.load() < until)
            std::this_thread::yield();
    };
    int movedAfterTab = 0;
    int movedAfterRewind = 0;
    float tab = 0.0f;
    for (int round = 0; round < 8000; ++round) {
        host.setParameter(kParamPlay, 1.0f);
        waitBlocks(3);
        const bool switchTab = round % 2 == 0;
        if (switchTab) {
            tab = 1.0f - tab;
            host.setParameter(kParamVariation, tab);
        } else {
            host.editor().restart();
        }
        waitBlocks(3);
        if (host.parameter(kParamPosition) != 0.0f)
            ++(switchTab ? movedAfterTab : movedAfterRewind);
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(movedAfterTab, 0);
    EXPECT_EQ(movedAfterRewind, 0);
}

TEST_F(AudioTest, MidiInputRules)
{
    host.activate();
    // Velocity 0 is a note-off; controller 123 on any channel releases every live voice.
    host.run(kBlock, {PluginHost::noteOn(0, 60, 100), PluginHost::noteOn(1, 60, 100), PluginHost::noteOn(2, 60, 0)});
    int held = 0;
    for (const GuideVoice& voice : Probe::liveSynth(plugin).voices())
        held += voice.active && !voice.released;
    EXPECT_EQ(held, 1);

    DISTRHO::MidiEvent allNotesOff = PluginHost::noteOn(0, 123, 0, 7);
    allNotesOff.data[0] = 0xB7;
    host.run(kBlock, {PluginHost::noteOn(0, 64, 100, 2), allNotesOff});
    for (const GuideVoice& voice : Probe::liveSynth(plugin).voices())
        EXPECT_TRUE(!voice.active || voice.released);

    // Data bytes of 128 and more, short events and other kinds are ignored.
    DISTRHO::MidiEvent bad = PluginHost::noteOn(0, 200, 100);
    DISTRHO::MidiEvent shortEvent = PluginHost::noteOn(0, 61, 100);
    shortEvent.size = 2;
    DISTRHO::MidiEvent pitchBend = PluginHost::noteOn(0, 10, 10);
    pitchBend.data[0] = 0xE0;
    host.run(kBlock, {bad, shortEvent, pitchBend});
    held = 0;
    for (const GuideVoice& voice : Probe::liveSynth(plugin).voices())
        held += voice.active && !voice.released;
    EXPECT_EQ(held, 0);
}

// Following a rolling host: its tempo becomes the plugin's, ESCUCHAR is let go so that the phrase stops with the
// song, and with the song stopped ESCUCHAR plays on the plugin's own clock again.
TEST_F(AudioTest, FollowingTakesTheHostsTempoAndStopsWithTheSong)
{
    publish(twoNotes());
    host.activate();
    host.midiOut.reserve(4096);
    host.setParameter(kParamMidiOut, 1.0f);
    host.setParameter(kParamFollow, 1.0f);
    host.setParameter(kParamPlay, 1.0f);
    DISTRHO::TimePosition time;
    time.playing = true;
    time.bbt.valid = true;
    time.bbt.bar = 1;
    time.bbt.beat = 1;
    time.bbt.tick = 0.0;
    time.bbt.ticksPerBeat = 1920.0;
    time.bbt.beatsPerBar = 4.0f;
    time.bbt.beatType = 4.0f;
    time.bbt.beatsPerMinute = 133.0;
    host.setTimePosition(time);
    host.run(kBlock);
    host.run(kBlock);
    EXPECT_EQ(host.parameter(kParamTempo), 133.0f);
    EXPECT_EQ(host.requestsFor(kParamTempo), std::vector<float>{133.0f});
    EXPECT_EQ(host.parameter(kParamPlay), 0.0f);
    ASSERT_FALSE(host.midiOut.empty());
    EXPECT_EQ(host.midiOut[0].data[0], 0x90);
    EXPECT_EQ(host.midiOut[0].data[1], 60);
    EXPECT_FALSE(playbackPitches().empty());

    // The song stops: the note ends and nothing plays on.
    time.playing = false;
    host.setTimePosition(time);
    host.midiOut.clear();
    host.run(kBlock);
    ASSERT_EQ(host.midiOut.size(), 1u);
    EXPECT_EQ(host.midiOut[0].data[0], 0x80);
    EXPECT_EQ(host.midiOut[0].frame, 0u);
    EXPECT_TRUE(playbackPitches().empty());

    // ESCUCHAR with the song stopped plays as before following, at the tempo taken.
    host.setParameter(kParamPlay, 1.0f);
    host.midiOut.clear();
    host.run(kBlock);
    EXPECT_EQ(host.parameter(kParamPlay), 1.0f);
    ASSERT_EQ(host.midiOut.size(), 1u);
    EXPECT_EQ(host.midiOut[0].data[0], 0x90);
    EXPECT_EQ(host.midiOut[0].frame, 0u);

    // A rolling host without a musical position leaves ESCUCHAR alone too.
    time.playing = true;
    time.bbt.valid = false;
    host.setTimePosition(time);
    host.run(kBlock);
    EXPECT_EQ(host.parameter(kParamPlay), 1.0f);
}

// A host whose output buffer is full refuses the rest of a block's MIDI. What it refused must still reach it
// later, in order: a lost note-off would leave the user's instrument holding the note.
TEST_F(AudioTest, MidiTheHostRefusedGoesOutWithTheNextBlocks)
{
    host.activate();
    host.setParameter(kParamMidiOut, 1.0f);
    std::vector<DISTRHO::MidiEvent> ons;
    std::vector<DISTRHO::MidiEvent> offs;
    for (uint8_t pitch = 60; pitch < 70; ++pitch) {
        ons.push_back(PluginHost::noteOn(pitch - 60u, pitch, 100));
        offs.push_back(PluginHost::noteOff(pitch - 60u, pitch));
    }
    DISTRHO::MidiEvent pedalUp = PluginHost::noteOn(20, 64, 0);
    pedalUp.data[0] = 0xB0;
    offs.push_back(pedalUp);

    std::vector<DISTRHO::MidiEvent> received;
    // Room for three events a block.
    auto runRefusing = [&](const std::vector<DISTRHO::MidiEvent>& events) {
        host.midiOut = std::vector<DISTRHO::MidiEvent>();
        host.midiOut.reserve(3);
        host.run(kBlock, events);
        EXPECT_LE(host.midiOut.size(), 3u);
        received.insert(received.end(), host.midiOut.begin(), host.midiOut.end());
    };
    runRefusing(ons);
    runRefusing(offs);
    for (int block = 0; block < 10; ++block)
        runRefusing({});

    ASSERT_EQ(received.size(), ons.size() + offs.size());
    for (size_t i = 0; i < ons.size(); ++i) {
        EXPECT_EQ(received[i].data[0], 0x90) << i;
        EXPECT_EQ(received[i].data[1], ons[i].data[1]) << i;
        EXPECT_EQ(received[ons.size() + i].data[0], 0x80) << i;
        EXPECT_EQ(received[ons.size() + i].data[1], offs[i].data[1]) << i;
    }
    EXPECT_EQ(received.back().data[0], 0xB0);
    EXPECT_EQ(received.back().data[2], 0);
}
