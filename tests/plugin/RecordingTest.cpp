/*
 * Checks how captured MIDI notes become an idea, first by calling phraseFromCapture() with
 * hand-made events, then by driving a whole plugin through a test host. The plugin tests feed
 * notes block by block through play(), end the capture through Record, a limit, bypass or
 * reactivation, and read the phrase back from jobs(). Blocks run on the test's own thread while a
 * worker converts the capture, so results are waited for, not read at once. A change of Record or
 * Bypass is followed by at least one block before its effect on the capture is checked.
 */
#include "PluginHost.hpp"

#include "Recorder.hpp"
#include "engine/UserError.hpp"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::test;
using Probe = DISTRHO::KorvanePluginProbe;

// Pairing and timing of a finished capture.
TEST(PhraseFromCapture, PairsAndTimesNotes)
{
    // Event times are in seconds and note times in beats; at the 120 BPM used below, one second is
    // two beats. An off at 1.0 s for an on at 0.5 s thus gives start 1.0 and length 1.0.
    struct Case {
        const char* what;
        std::vector<CapturedEvent> events;
        double length; // seconds
        // The sixth value of each note counts up in the order the notes close, not the order they
        // began. In the last case 72 closes first and gets 0, then the held notes follow: 65 on
        // channel 0 before 70 on channel 1, though 70 was played first.
        std::vector<PhraseNote> notes;
    } cases[] = {
        {"on at 0.5 s, off at 1.0 s", {{0.5, 60, 90, 0, 1}, {1.0, 60, 0, 0, 0}}, 2.0, {{1.0, 1.0, 60, 90, 0, 0, 0}}},
        {"held to the end at 4 s", {{0.0, 62, 80, 0, 1}}, 4.0, {{0.0, 8.0, 62, 80, 0, 0, 0}}},
        {"on and off at the same time",
         {{1.0, 64, 70, 2, 1}, {1.0, 64, 64, 2, 0}},
         2.0,
         {{2.0, 1.0 / 960.0, 64, 70, 2, 0, 0}}},
        {"first off ends first on",
         {{0.0, 60, 10, 0, 1}, {0.5, 60, 20, 0, 1}, {1.0, 60, 0, 0, 0}, {1.5, 60, 0, 0, 0}},
         2.0,
         {{0.0, 2.0, 60, 10, 0, 0, 0}, {1.0, 2.0, 60, 20, 0, 1, 0}}},
        {"off without on and drum channel dropped",
         {{0.0, 50, 0, 0, 0}, {0.0, 36, 100, 9, 1}, {0.5, 36, 0, 9, 0}, {0.5, 40, 100, 1, 1}},
         1.0,
         {{1.0, 1.0, 40, 100, 1, 0, 0}}},
        {"closing order, held notes by channel then pitch",
         {{0.0, 70, 90, 1, 1}, {0.0, 65, 90, 0, 1}, {0.0, 72, 90, 0, 1}, {0.25, 72, 0, 0, 0}},
         1.0,
         {{0.0, 0.5, 72, 90, 0, 0, 0}, {0.0, 2.0, 65, 90, 0, 1, 0}, {0.0, 2.0, 70, 90, 1, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Phrase phrase =
            phraseFromCapture(c.events.data(), static_cast<uint32_t>(c.events.size()), c.length, 120.0, false);
        EXPECT_EQ(phrase.tempo, 120.0);
        EXPECT_EQ(phrase.notes, c.notes);
        EXPECT_TRUE(phrase.notice.empty());
    }
}

TEST(PhraseFromCapture, NothingUsableFails)
{
    // Count 0 covers an empty capture, count 2 one whose events all get dropped: an off with no
    // on, and a note on the drum channel.
    const std::vector<CapturedEvent> onlyOffsAndDrums = {{0.0, 60, 0, 0, 0}, {0.1, 36, 100, 9, 1}};
    for (uint32_t count : {0u, 2u}) {
        try {
            phraseFromCapture(onlyOffsAndDrums.data(), count, 1.0, 100.0, false);
            FAIL() << "no failure";
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), "No se recibieron notas MIDI. Usa un controlador o importa .mid.");
        }
    }
    // The last argument marks the capture as cut short by a limit, which puts the notice on the
    // phrase even with a single note.
    const CapturedEvent one{0.0, 60, 100, 0, 1};
    EXPECT_EQ(phraseFromCapture(&one, 1, 1.0, 100.0, true).notice, "Grabacion limitada a 60 segundos / 8192 eventos. ");
}

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// Each test gets a fresh host and plugin. The host must stay declared before the plugin reference,
// which is initialised from it.
class RecordingTest : public ::testing::Test {
protected:
    // Plays events at absolute sample times (sorted), running whole blocks up to endSample.
    void play(std::vector<std::pair<uint64_t, DISTRHO::MidiEvent>> events, uint64_t endSample)
    {
        // Events must not lie before the current clock, or the unsigned subtraction below wraps.
        // The end is rounded up to a whole block, and events past the last block run are not sent.
        size_t next = 0;
        for (; clock < endSample; clock += kBlock) {
            std::vector<DISTRHO::MidiEvent> block;
            for (; next < events.size() && events[next].first < clock + kBlock; ++next) {
                DISTRHO::MidiEvent event = events[next].second;
                event.frame = static_cast<uint32_t>(events[next].first - clock);
                block.push_back(event);
            }
            host.run(kBlock, block);
        }
    }
    // Waits for the record-finalize job to commit the new idea.
    Phrase waitForRecordedPhrase()
    {
        // EXPECT is used because ASSERT cannot return from a function with a result. The wait ends
        // at once if an earlier phrase has already left this status.
        EXPECT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusPhraseLoaded; }))
            << plugin.jobs().message();
        return plugin.jobs().idea();
    }

    PluginHost host{kRate, kBlock};
    DISTRHO::KorvanePlugin& plugin = host.instance();
    // Advanced by play() alone; a direct host.run() would leave it behind the samples really
    // processed.
    uint64_t clock = 0;
};

} // namespace

TEST_F(RecordingTest, NotesPlayedBecomeTheIdea)
{
    host.activate();
    host.setParameter(kParamTempo, 120.0f);
    host.setParameter(kParamRecord, 1.0f);
    // Sample times are multiples of the block, so events land on block starts exactly.
    play({{24064, PluginHost::noteOn(0, 60, 90)},
          {48128, PluginHost::noteOff(0, 60)},
          {96000, PluginHost::noteOn(0, 67, 80)}},
         192000);
    host.setParameter(kParamRecord, 0.0f);
    // One block lets the plugin see Record go off. It adds nothing to the capture: the held note
    // is expected to end at sample 192000, beat 8.0, not 256 samples later.
    play({}, clock + kBlock);
    const Phrase phrase = waitForRecordedPhrase();
    ASSERT_EQ(phrase.notes.size(), 2u);
    // The capture clock sums 1/rate per sample.
    EXPECT_NEAR(phrase.notes[0].start, 24064 / kRate * 2.0, 1e-9);
    EXPECT_NEAR(phrase.notes[0].length, (48128 - 24064) / kRate * 2.0, 1e-9);
    // Still held when recording stopped: ends where the capture ended.
    EXPECT_NEAR(phrase.notes[1].start, 4.0, 1e-9);
    EXPECT_NEAR(phrase.notes[1].start + phrase.notes[1].length, 192000 / kRate * 2.0, 1e-9);
    EXPECT_EQ(plugin.jobs().message().rfind("Tonalidad sugerida: revisala. ", 0), 0u);
    EXPECT_NE(plugin.jobs().published(), nullptr);
}

TEST_F(RecordingTest, HostTempoIsReadWhenRecordingStarts)
{
    // A valid host tempo is clamped to 30..240, so 300 gives 240 and 12 gives 30. Without a valid
    // position the plugin's own tempo of 100 stays.
    struct Case {
        bool valid;
        double hostTempo;
        float expected;
    } cases[] = {{true, 300.0, 240.0f}, {true, 12.0, 30.0f}, {true, 97.5, 97.5f}, {false, 150.0, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostTempo);
        PluginHost local(kRate, kBlock);
        DISTRHO::TimePosition position{};
        position.bbt.valid = c.valid;
        position.bbt.beatsPerMinute = c.hostTempo;
        local.setTimePosition(position);
        local.activate();
        local.setParameter(kParamRecord, 1.0f);
        local.run(kBlock, {PluginHost::noteOn(0, 60, 100)});
        EXPECT_EQ(local.parameter(kParamTempo), c.expected);
        if (c.valid && c.expected != 100.0f) {
            EXPECT_EQ(local.requestsFor(kParamTempo), std::vector<float>{c.expected});
        }
        local.setParameter(kParamRecord, 0.0f);
        local.run(kBlock);
        ASSERT_TRUE(
            PluginHost::waitFor([&] { return local.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
        // Exact comparison of double with float works because each expected tempo is exactly
        // representable as a float.
        EXPECT_EQ(local.instance().jobs().idea().tempo, c.expected);
    }
}

TEST_F(RecordingTest, EventLimitKeepsRecordingAndAddsTheNotice)
{
    host.activate();
    host.setParameter(kParamRecord, 1.0f);
    std::vector<std::pair<uint64_t, DISTRHO::MidiEvent>> events;
    // 4200 on/off pairs make 8400 events, 208 over the limit, in about 22.4 s, so the 60-second
    // limit plays no part. The 8192 kept events form 4096 complete notes.
    for (uint64_t i = 0; i < 4200; ++i) {
        events.push_back({i * kBlock, PluginHost::noteOn(0, static_cast<uint8_t>(40 + i % 40), 100)});
        events.push_back({i * kBlock + 100, PluginHost::noteOff(0, static_cast<uint8_t>(40 + i % 40))});
    }
    play(events, 4200 * kBlock);
    EXPECT_EQ(Probe::capturedCount(plugin), 8192u);
    // Unlike the time limit, a full event buffer leaves Record on.
    EXPECT_EQ(host.parameter(kParamRecord), 1.0f);
    host.setParameter(kParamRecord, 0.0f);
    play({}, clock + kBlock);
    const Phrase phrase = waitForRecordedPhrase();
    EXPECT_EQ(phrase.notes.size(), 4096u);
    EXPECT_EQ(plugin.jobs().message(),
              "Tonalidad sugerida: revisala. Grabacion limitada a 60 segundos / 8192 eventos. ");
}

TEST_F(RecordingTest, SixtySecondsStopRecordingByItself)
{
    host.activate();
    host.setParameter(kParamRecord, 1.0f);
    play({{0, PluginHost::noteOn(0, 60, 100)}}, static_cast<uint64_t>(61 * kRate));
    EXPECT_EQ(host.parameter(kParamRecord), 0.0f);
    EXPECT_EQ(host.requestsFor(kParamRecord), std::vector<float>{0.0f});
    const Phrase phrase = waitForRecordedPhrase();
    ASSERT_EQ(phrase.notes.size(), 1u);
    // At the untouched tempo of 100 BPM, 60 s is 100 beats. The tolerance of 0.01 beat is slightly
    // more than one block, about 0.0089 beat.
    EXPECT_NEAR(phrase.notes[0].length, 60.0 * 100.0 / 60.0, 0.01);
    EXPECT_NE(plugin.jobs().message().find("Grabacion limitada"), std::string::npos);
}

TEST_F(RecordingTest, BypassEndsTheCaptureButKeepsRecordOn)
{
    host.activate();
    host.setParameter(kParamRecord, 1.0f);
    play({{0, PluginHost::noteOn(0, 60, 100)}}, 10 * kBlock);
    host.setParameter(kParamBypass, 1.0f);
    play({}, clock + kBlock);
    EXPECT_FALSE(Probe::capturing(plugin));
    EXPECT_EQ(host.parameter(kParamRecord), 1.0f);
    // Waiting here also makes sure the first capture is converted before bypass goes off, which
    // the restart below depends on.
    ASSERT_EQ(waitForRecordedPhrase().notes.size(), 1u);

    // Bypass off again: the previous capture was converted, so a new one starts at once.
    host.setParameter(kParamBypass, 0.0f);
    play({}, clock + kBlock);
    EXPECT_TRUE(Probe::capturing(plugin));
}

TEST_F(RecordingTest, NoNewCaptureWhileThePreviousOneWaits)
{
    host.activate();
    host.setParameter(kParamRecord, 1.0f);
    play({{0, PluginHost::noteOn(0, 64, 100)}}, 4 * kBlock);
    // A job that fails during the capture must not open the way for a second capture.
    host.editor().generate();
    ASSERT_TRUE(PluginHost::waitFor([&] { return plugin.jobs().status() == korvane::kStatusFailed; }));
    {
        // Holding the lock keeps the worker from taking the finished capture meanwhile.
        auto lock = Probe::lock(plugin);
        host.setParameter(kParamRecord, 0.0f);
        play({}, clock + kBlock);
        host.setParameter(kParamRecord, 1.0f);
        // Cleared so that the log checked below holds just the plugin's own request to turn Record
        // back off.
        host.requests.clear();
        // Pitch 50 is a marker: had a second capture begun, it could show up in place of the 64
        // expected below.
        play({{clock, PluginHost::noteOn(0, 50, 100)}}, clock + kBlock);
        EXPECT_FALSE(Probe::capturing(plugin));
        EXPECT_EQ(host.parameter(kParamRecord), 0.0f);
        EXPECT_EQ(host.requestsFor(kParamRecord), std::vector<float>{0.0f});
    }
    // Must come after the scope above has released the lock, since the worker needs it to take the
    // capture.
    const Phrase phrase = waitForRecordedPhrase();
    ASSERT_EQ(phrase.notes.size(), 1u);
    EXPECT_EQ(phrase.notes[0].pitch, 64);
    // Once converted, recording works again.
    host.setParameter(kParamRecord, 1.0f);
    play({}, clock + kBlock);
    EXPECT_TRUE(Probe::capturing(plugin));
}

TEST_F(RecordingTest, ReactivationKeepsTheNotesPlayed)
{
    host.activate();
    host.setParameter(kParamRecord, 1.0f);
    play({{0, PluginHost::noteOn(0, 71, 100)}}, 20 * kBlock);
    host.deactivate();
    host.activate();
    // No block runs between reactivation and these checks: the deactivate and activate pair alone
    // has to end the capture, turn Record off and hand the held note to the worker.
    EXPECT_EQ(host.parameter(kParamRecord), 0.0f);
    const Phrase phrase = waitForRecordedPhrase();
    ASSERT_EQ(phrase.notes.size(), 1u);
    EXPECT_EQ(phrase.notes[0].pitch, 71);
    host.setParameter(kParamRecord, 1.0f);
    play({}, clock + kBlock);
    EXPECT_TRUE(Probe::capturing(plugin));
}
