/*
 * Drives the audio engine block by block and checks the MIDI messages it puts out against the
 * voices its own synthesiser starts. A test prepares an EngineBlock with blockOf() and rolling(),
 * hands it to EngineRun, then reads back the collected messages, the voice starts or the note
 * balance. EngineRun keeps a running frame count, so positions compare across block boundaries.
 * Later tests change the block between two runs, feed in outside messages, fill the output
 * directly and finally mix such changes at random, looking for note-ons without a note-off.
 */
#include "plugin/AudioEngine.hpp"
#include "plugin/HostTransport.hpp"
#include "plugin/MidiOutput.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

constexpr double kRate = 48000.0;
// 48000 * 60 / 120. This and beatsToFrames() hold at that tempo alone, so tests at other tempos
// work out their own frames per beat.
constexpr double kFramesPerBeat = 24000.0; // at 120 BPM

// Two tabs of the same shape an octave apart, 3.5 beats long; the last note is still held at the phrase's end.
ProposalSet twoTabSet()
{
    ProposalSet set;
    for (size_t tab = 0; tab < 2; ++tab) {
        const int32_t base = 60 + static_cast<int32_t>(tab) * 12;
        // An event reads as beat, pitch, velocity, channel, and 1 for note-on or 0 for note-off.
        // In the first tab 60 sounds from 0 to 1.5, 64 from 1 to 2 on channel 1, 67 from 2 to 3,
        // and 71 from 3.25 on. So two notes are held at beat 1.2 and one at 3.4, where later tests
        // interrupt the phrase.
        set.events[tab] = {{0.0, base, 100, 0, 1},     {1.0, base + 4, 90, 1, 1}, {1.5, base, 0, 0, 0},
                           {2.0, base + 4, 0, 1, 0},   {2.0, base + 7, 80, 0, 1}, {3.0, base + 7, 0, 0, 0},
                           {3.25, base + 11, 70, 0, 1}};
        // Half a beat short of a 4/4 bar: the engine's own clock comes round after 3.5 beats,
        // while a phrase following the host takes the whole bar of 4.
        set.lengthBeats[tab] = 3.5;
    }
    return set;
}

// A looping block that is playing at 120 BPM with MIDI out on, from which tests change single
// fields. It carries the caller's pointer, so the set has to live as long as the block is in use.
EngineBlock blockOf(const ProposalSet* set)
{
    EngineBlock block;
    block.set = set;
    block.sequence = 1;
    block.playable = true;
    block.clock.playing = true;
    block.clock.looping = true;
    block.clock.tempo = 120.0f;
    block.clock.sampleRate = kRate;
    block.midiOut = true;
    return block;
}

HostTransport rolling(double beats, double beatsPerMinute = 120.0, double beatsPerBar = 4.0)
{
    HostTransport transport;
    transport.rolling = true;
    transport.hasPosition = true;
    transport.beats = beats;
    transport.beatsPerMinute = beatsPerMinute;
    transport.beatsPerBar = beatsPerBar;
    return transport;
}

struct Sent {
    uint64_t frame; // counted from the first block
    uint8_t status;
    uint8_t pitch;
    uint8_t velocity;
};

using Balance = std::map<std::pair<int, int>, int>;

// Runs an engine block by block and keeps what goes out, with the frames at which the guide's phrase
// synthesiser started a voice.
struct EngineRun {
    AudioEngine engine;
    std::vector<Sent> sent;
    std::vector<uint64_t> guideStarts;
    uint64_t now = 0;

    EngineRun()
    {
        engine.setSampleRate(kRate);
        engine.reset();
    }

    uint32_t voicesStarted() const { return engine.player().synth().allocationCounter(); }

    // Runs one block: start, then for each frame the caller's input followed by one sample, then
    // the output. atFrame comes before its frame is rendered, so a message passed in at frame 10
    // belongs to frame 10. The output is read once the block is done, turned into frames since the
    // first block, and cleared.
    void block(const EngineBlock& block, uint32_t frames, const std::function<void(uint32_t)>& atFrame = {})
    {
        engine.startBlock(block);
        for (uint32_t i = 0; i < frames; ++i) {
            if (atFrame)
                atFrame(i);
            const uint32_t before = voicesStarted();
            engine.renderSample();
            // One entry per voice, so two notes starting on one frame give two entries, as they
            // give two note-ons in noteOnFrames(). Testing for inequality also holds if the
            // unsigned counter wraps.
            for (uint32_t started = before; started != voicesStarted(); ++started)
                guideStarts.push_back(now + i);
        }
        MidiOutput& out = engine.midiOutput();
        for (uint32_t i = 0; i < out.size(); ++i) {
            EXPECT_LT(out[i].frame, frames);
            if (i > 0) {
                EXPECT_GE(out[i].frame, out[i - 1].frame) << "out of order";
            }
            sent.push_back({now + out[i].frame, out[i].data[0], out[i].data[1], out[i].data[2]});
        }
        out.clearEvents();
        now += frames;
    }

    // Blocks of blockFrames until `frames` have run; following blocks get the host's beat at their start.
    void run(EngineBlock block, uint64_t frames, uint32_t blockFrames = 256)
    {
        // The block was taken by value, so clearing clock.playing at the phrase's end does not
        // reach the caller's block.
        const uint64_t end = now + frames;
        while (now < end) {
            // Worked out from the origin instead of added up block by block, so rounding does not
            // build up with small blocks. At 120 BPM 24000 frames make 24000 * 120 / 2880000 = 1
            // beat.
            if (block.clock.follow)
                block.clock.transport.beats = hostStart + static_cast<double>(now - hostOrigin) *
                                                              block.clock.transport.beatsPerMinute / (60.0 * kRate);
            this->block(block, static_cast<uint32_t>(std::min<uint64_t>(blockFrames, end - now)));
            // As the plugin does: a phrase played to its end turns ESCUCHAR off.
            if (engine.ended())
                block.clock.playing = false;
        }
    }
    // The host's song position at the frame now.
    void hostAt(double beats)
    {
        // Beat and frame belong together: called between two runs, this makes the host jump, since
        // run() counts on from here.
        hostStart = beats;
        hostOrigin = now;
    }
    double hostStart = 0.0;
    uint64_t hostOrigin = 0;

    // Note-ons minus note-offs per (channel, pitch), the balanced ones left out.
    Balance balance() const
    {
        Balance open;
        for (const Sent& s : sent) {
            // The upper half of the status byte is the kind and the lower half the channel, so
            // 0x91 is a note-on on channel 1. Going by the status alone, a 0x90 with velocity 0
            // counts as a note-on.
            const int kind = s.status & 0xF0;
            if (kind == 0x90 || kind == 0x80)
                open[{s.status & 0x0F, s.pitch}] += kind == 0x90 ? 1 : -1;
        }
        // With the balanced notes gone, an empty map means that nothing is sounding. erase()
        // returns the next iterator, so the loop steps on itself only when an entry stays.
        for (auto it = open.begin(); it != open.end();)
            it = it->second == 0 ? open.erase(it) : std::next(it);
        return open;
    }
    std::vector<uint64_t> noteOnFrames() const
    {
        std::vector<uint64_t> frames;
        for (const Sent& s : sent) {
            if ((s.status & 0xF0) == 0x90)
                frames.push_back(s.frame);
        }
        return frames;
    }
};

uint64_t beatsToFrames(double beats)
{
    // Cuts off the fraction, so a result can lie a frame below the rounded one; comparisons with
    // computed frames allow a difference of 1.
    return static_cast<uint64_t>(beats * kFramesPerBeat);
}

} // namespace

// A followed phrase takes whole bars, at least one, and its position is the host's beat within
// that length: in 3/4 four beats fill two bars, so host beat 7 gives 7 - 6 = 1. Beats before the
// start count back from a bar line, -1 giving 3 in a loop of 4. A phrase played once has a
// position in its first pass and a negative one, meaning silence, before and after it.
TEST(FollowRule, PhrasePositionAtTheHostsBeat)
{
    struct Case {
        const char* name;
        double lengthBeats;
        double beatsPerBar;
        double hostBeats;
        bool looping;
        double position; // negative: silent
    } cases[] = {
        {"song start", 3.5, 4, 0.0, true, 0.0},
        {"second bar: one 4/4 bar per pass", 3.5, 4, 5.0, true, 1.0},
        {"whole bars stay as they are", 8.0, 4, 9.0, true, 1.0},
        {"a hair past a bar line is on it", 4.0000000001, 4, 5.0, true, 1.0},
        {"3/4: four beats take two bars", 4.0, 3, 7.0, true, 1.0},
        {"6/8: a bar of three quarters, seven beats take three bars", 7.0, 3, 10.0, true, 1.0},
        {"7/8: a bar of three and a half quarters", 4.0, 3.5, 8.0, true, 1.0},
        {"an empty phrase takes one bar", 0.0, 4, 5.0, true, 1.0},
        {"a count-in before the start lines up", 3.5, 4, -1.0, true, 3.0},
        {"a jump far into the song", 3.5, 4, 402.25, true, 2.25},
        {"once: the first pass plays", 3.5, 4, 2.5, false, 2.5},
        {"once: silent after it", 3.5, 4, 4.5, false, -1.0},
        {"once: silent before the start", 3.5, 4, -0.5, false, -1.0},
        {"a host without a time signature counts 4/4", 3.5, 0, 5.0, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4.0000000001 beats have to stay one bar, where host beat 5 gives 1; rounded up to two
        // bars it would give 5.
        const double loopBeats = followLoopBeats(c.lengthBeats, c.beatsPerBar);
        const double position = followPosition(c.hostBeats, loopBeats, c.looping);
        if (c.position < 0.0)
            EXPECT_LT(position, 0.0);
        else
            EXPECT_NEAR(position, c.position, 1e-9);
    }
    // Bars and beats count from 1 and the ticks are a share of a beat: bar 3, beat 2, tick 960 of
    // 1920 is 2 * 4 + 1 + 0.5 = 9.5 quarter notes.
    EXPECT_DOUBLE_EQ(hostBeatsSinceStart(3, 2, 960, 1920, 4, 4), 9.5);
    EXPECT_DOUBLE_EQ(hostBeatsSinceStart(2, 1, 0, 1920, 3, 4), 3.0);
    // 6/8: bar 2, the fourth eighth and a half is 3 + 1.75 quarter notes into the song.
    EXPECT_DOUBLE_EQ(hostBeatsSinceStart(2, 4, 960, 1920, 6, 8), 4.75);
    // In 2/2 a beat is a half note, so the two bars before bar 3 hold 2 * 2 * 2 = 8 quarter notes.
    EXPECT_DOUBLE_EQ(hostBeatsSinceStart(3, 1, 0, 1920, 2, 2), 8.0);
    EXPECT_DOUBLE_EQ(quarterNotesPerBeat(0.0), 1.0);
    // A position that is not a number has to come out as silence; NaN handed through would fail
    // this comparison too.
    EXPECT_LT(followPosition(std::nan(""), 4.0, true), 0.0);
}

// Every note goes out at the frame at which the guide starts it, whatever the block size, on our own clock and
// on the host's.
TEST(MidiOut, NotesGoOutAtTheFramesTheGuidePlaysThem)
{
    const ProposalSet set = twoTabSet();
    for (const bool following : {false, true}) {
        for (const uint32_t blockFrames : {1u, 64u, 4096u}) {
            SCOPED_TRACE(std::string(following ? "following" : "own clock") + ", blocks of " +
                         std::to_string(blockFrames));
            EngineRun run;
            EngineBlock block = blockOf(&set);
            block.clock.follow = following;
            block.clock.transport = rolling(0.0);
            // The notes of beats 0 and 1 are already past and are not started late. Their
            // note-offs at 1.5 and 2 are not sent either, so the first message is the note-on of
            // 67.
            run.hostAt(following ? 5.25 : 0.0); // mid-bar: the phrase is at 1.25 beats
            run.run(block, beatsToFrames(9.0), blockFrames);
            const std::vector<uint64_t> ons = run.noteOnFrames();
            // Compared as whole lists, so a missing, extra or shifted note-on fails. The size
            // check keeps two empty lists from passing and covers the indexing below.
            EXPECT_EQ(ons, run.guideStarts);
            ASSERT_GE(ons.size(), 8u);
            if (following) {
                // Bar 2 beat 2.25: 2.0 comes 0.75 beats in, 3.25 two beats in, the next pass at the bar line.
                const uint64_t expected[] = {beatsToFrames(0.75), beatsToFrames(2.0), beatsToFrames(2.75),
                                             beatsToFrames(3.75)};
                for (size_t i = 0; i < 4; ++i)
                    EXPECT_NEAR(static_cast<double>(ons[i]), static_cast<double>(expected[i]), 1.0) << i;
            } else {
                EXPECT_EQ(ons[0], 0u);
                EXPECT_NEAR(static_cast<double>(ons[1]), kFramesPerBeat, 1.0);
            }
            // Pitch, channel and velocity are the phrase's.
            ASSERT_FALSE(run.sent.empty());
            const Sent& first = run.sent.front();
            EXPECT_EQ(first.status, 0x90);
            EXPECT_EQ(first.pitch, following ? 67 : 60);
            EXPECT_EQ(first.velocity, following ? 80 : 100);
            if (!following) {
                EXPECT_EQ(run.sent[1].status, 0x91) << "the second note is on channel 2";
            }
        }
    }
}

TEST(MidiOut, FollowingKeepsToTheHostsTempoAndBars)
{
    const ProposalSet set = twoTabSet();
    // The names count beats from 1 and the start field from 0: "beat 3.5" is 2.5, from where the
    // note at 3.25 is 0.75 beats away. In 3/4 the phrase of 3.5 beats needs two bars, so a pass
    // takes 6.
    struct Case {
        const char* name;
        double tempo;
        double beatsPerBar;
        double start;
        double firstOnBeats; // host beats from the start to the first note-on
        double passBeats;    // one pass
    } cases[] = {
        {"120 BPM 4/4 from the start", 120, 4, 0.0, 0.0, 4.0},
        {"90 BPM 4/4 from beat 3.5", 90, 4, 2.5, 0.75, 4.0},
        {"150 BPM 3/4: two bars a pass", 150, 3, 6.0, 0.0, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        EngineBlock block = blockOf(&set);
        block.clock.follow = true;
        block.clock.transport = rolling(0.0, c.tempo, c.beatsPerBar);
        run.hostAt(c.start);
        run.run(block, static_cast<uint64_t>(3 * c.passBeats * 60.0 * kRate / c.tempo));
        const std::vector<uint64_t> ons = run.noteOnFrames();
        ASSERT_GE(ons.size(), 5u);
        const double framesPerBeat = 60.0 * kRate / c.tempo;
        EXPECT_NEAR(static_cast<double>(ons[0]), c.firstOnBeats * framesPerBeat, 1.0);
        // The note at 0 comes again one pass later, whatever happened in between.
        const double intoPass = c.start - std::floor(c.start / c.passBeats) * c.passBeats;
        // The first phrase start at or after the run's own; the search looks one pass further on.
        // From 2.5 in a pass of 4 that is 1.5 + 4 = 5.5 beats, which at 90 BPM, 32000 frames a
        // beat, is frame 176000.
        const double zeroAt = intoPass == 0.0 ? 0.0 : c.passBeats - intoPass;
        bool found = false;
        for (const Sent& s : run.sent)
            found = found || (s.pitch == 60 && (s.status & 0xF0) == 0x90 &&
                              std::fabs(static_cast<double>(s.frame) - (zeroAt + c.passBeats) * framesPerBeat) <= 1.0);
        EXPECT_TRUE(found) << "no pass starting at its bar line";
    }
}

// Whatever stops the phrase, each note-on that went out has had its note-off.
TEST(MidiOut, NoNoteIsLeftHanging)
{
    const ProposalSet set = twoTabSet();
    const ProposalSet other = twoTabSet();
    struct Case {
        const char* name;
        bool following;
        double warmBeats; // played before the change
        std::function<void(EngineRun&, EngineBlock&)> change;
        Balance left; // still sounding afterwards, as it should
    };
    // A new set or another tab begins its phrase from the top: half a beat later the first note,
    // 60 or 72, is sounding, where going on from 1.2 would leave the second. On the engine's own
    // clock 3.4 + 0.5 = 3.9 lies 0.4 beats into the next pass. A host jump to 43.2 is beat 3.2 of
    // a bar, so 0.1 beats later the note of 3.25 sounds. reset() runs between two blocks, so the
    // note-offs it makes due have to turn up in the next one.
    const Case cases[] = {
        {"ESCUCHAR off", false, 1.2, [](EngineRun&, EngineBlock& b) { b.clock.playing = false; }, {}},
        {"a setting makes it unplayable",
         false,
         1.2,
         [](EngineRun&, EngineBlock& b) { b.clock.playing = b.playable = false; },
         {}},
        {"end of a phrase played once", false, 3.4, [](EngineRun&, EngineBlock& b) { b.clock.looping = false; }, {}},
        {"bypass",
         false,
         1.2,
         [](EngineRun&, EngineBlock& b) { b.bypass = true, b.clock.playing = b.playable = false; },
         {}},
        {"a new proposal set",
         false,
         1.2,
         [&](EngineRun&, EngineBlock& b) { b.set = &other, b.sequence = 2; },
         {{{0, 60}, 1}}},
        {"a tab change", false, 1.2, [](EngineRun&, EngineBlock& b) { b.variation = 1; }, {{{0, 72}, 1}}},
        {"the loop wraps", false, 3.4, [](EngineRun&, EngineBlock&) {}, {{{0, 60}, 1}}},
        {"MIDI out switched off", false, 1.2, [](EngineRun&, EngineBlock& b) { b.midiOut = false; }, {}},
        {"deactivation",
         false,
         1.2,
         [](EngineRun& r, EngineBlock& b) { r.engine.reset(), b.clock.playing = false; },
         {}},
        {"following switched off",
         true,
         1.2,
         [](EngineRun&, EngineBlock& b) { b.clock.follow = false, b.clock.playing = false; },
         {}},
        {"transport stops",
         true,
         1.2,
         [](EngineRun&, EngineBlock& b) { b.clock.transport.rolling = false, b.clock.playing = false; },
         {}},
        {"host position lost",
         true,
         1.2,
         [](EngineRun&, EngineBlock& b) { b.clock.transport.hasPosition = false, b.clock.playing = false; },
         {}},
        {"the host loops back", true, 3.4, [](EngineRun& r, EngineBlock&) { r.hostAt(8.0); }, {{{0, 60}, 1}}},
        {"the host jumps ahead", true, 1.2, [](EngineRun& r, EngineBlock&) { r.hostAt(43.2); }, {{{0, 71}, 1}}},
        {"played once, the song goes past it",
         true,
         3.4,
         [](EngineRun&, EngineBlock& b) { b.clock.looping = false; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRun run;
        EngineBlock block = blockOf(&set);
        block.clock.follow = c.following;
        block.clock.transport = rolling(0.0);
        run.hostAt(0.0);
        run.run(block, beatsToFrames(c.warmBeats));
        // Without a held note the change would have nothing to release: at 1.2 beats 60 and 64 are
        // down, at 3.4 it is 71.
        ASSERT_FALSE(run.balance().empty()) << "nothing sounding before the change";
        c.change(run, block);
        // Long enough for a phrase played once to end; short of the next pass's second note.
        run.run(block, beatsToFrames(c.name == std::string("the host jumps ahead") ? 0.1 : 0.5));
        // The messages sent and the engine's own record of sounding phrase notes have to agree.
        // Entries in left have a count of 1, so its size is the number of notes.
        EXPECT_EQ(run.balance(), c.left);
        EXPECT_EQ(run.engine.midiOutput().phraseNotes().count(), static_cast<int32_t>(c.left.size()));
    }
}

TEST(MidiOut, InputNotesPassThroughAndEndWithTheOutput)
{
    const ProposalSet set = twoTabSet();
    EngineRun run;
    EngineBlock block = blockOf(&set);
    block.clock.playing = false;
    const uint8_t noteOn[] = {0x92, 50, 99};
    const uint8_t noteOff[] = {0x82, 50, 0};
    const uint8_t pedal[] = {0xB2, 64, 127};
    // Three bytes long like the others, so the status byte, not the length, has to keep it out of
    // the output.
    const uint8_t sysex[] = {0xF0, 1, 0xF7};
    run.block(block, 64, [&](uint32_t frame) {
        if (frame == 10)
            run.engine.passThrough(frame, noteOn, 3);
        if (frame == 20)
            run.engine.passThrough(frame, pedal, 3);
        if (frame == 30)
            run.engine.passThrough(frame, sysex, 3);
        if (frame == 40)
            run.engine.passThrough(frame, noteOff, 3);
    });
    ASSERT_EQ(run.sent.size(), 3u);
    EXPECT_EQ(run.sent[0].frame, 10u);
    EXPECT_EQ(run.sent[0].status, 0x92);
    EXPECT_EQ(run.sent[0].velocity, 99);
    EXPECT_EQ(run.sent[1].status, 0xB2);
    EXPECT_EQ(run.sent[2].frame, 40u);
    EXPECT_EQ(run.sent[2].status, 0x82);

    // A key held while the output is switched off gets its note-off then; its own note-off later is not sent.
    run.block(block, 64, [&](uint32_t frame) {
        if (frame == 5)
            run.engine.passThrough(frame, noteOn, 3);
    });
    // Switching the output off sends the held note's note-off, which makes five messages after the
    // three and the note-on. The key's own note-off at frame 5 would end the note twice, and the
    // note-on at frame 6 would start one with the output off.
    block.midiOut = false;
    run.block(block, 64, [&](uint32_t frame) {
        if (frame == 5)
            run.engine.passThrough(frame, noteOff, 3);
        if (frame == 6)
            run.engine.passThrough(frame, noteOn, 3);
    });
    EXPECT_EQ(run.sent.size(), 5u);
    EXPECT_TRUE(run.balance().empty());
}

TEST(MidiOut, AFullBlockStillEndsItsNotes)
{
    MidiOutput out;
    // Nearly full of finished notes, then more note-ons than the room left for them.
    for (int32_t i = 0; i < 350; ++i) {
        out.phraseNoteOn(0, i % 16, i % 128, 100);
        out.phraseNoteOff(0, i % 16, i % 128);
    }
    for (int32_t pitch = 0; pitch < 100; ++pitch)
        out.phraseNoteOn(1, 3, pitch, 100);
    // Some of the 100 note-ons have to get in, or the checks below would prove little. One that
    // gets in needs room kept for its note-off in the same block; one that finds no room has to
    // stay out of the record as well as the buffer.
    EXPECT_GT(out.phraseNotes().count(), 0);
    out.releasePhrase(2);
    EXPECT_LE(out.size(), MidiOutput::kCapacity);
    Balance open;
    for (uint32_t i = 0; i < out.size(); ++i)
        open[{out[i].data[0] & 0x0F, out[i].data[1]}] += (out[i].data[0] & 0xF0) == 0x90 ? 1 : -1;
    for (const auto& [key, count] : open)
        EXPECT_EQ(count, 0) << key.first << " " << key.second;
    EXPECT_EQ(out.phraseNotes().count(), 0);
}

// Everything a host and a user can do between two blocks, at random, with odd transports and heavy input: on
// every (channel, pitch) the output alternates note-on and note-off, and once MIDI out is switched off nothing
// is left sounding. The phrase plays on channels 0 and 1, the input on the others, so each stream is checked.
TEST(MidiOut, NoHangingNoteWhateverHappensBetweenBlocks)
{
    const ProposalSet sets[2] = {twoTabSet(), twoTabSet()};
    const uint32_t blockSizes[] = {1, 2, 7, 64, 256, 4096};
    // Ordinary values next to zero, negative, huge and NaN ones. The ranges given to next() below
    // have to match the lengths of these arrays.
    const double tempos[] = {120.0, 0.0, std::nan(""), 1e9, 33.0, -5.0, 1e-6};
    const double barLengths[] = {4.0, 0.0, 7.0, 3.5, std::nan(""), 1e12};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        // A linear congruential generator with a fixed seed, so a failure comes back on the next
        // run. The shift drops the lowest bits, which repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    EngineRun run;
    EngineBlock block = blockOf(&sets[0]);
    double hostBeats = 0.0;
    for (int step = 0; step < 3000; ++step) {
        switch (next(12)) {
        case 0:
            block.midiOut = !block.midiOut;
            break;
        case 1:
            block.clock.follow = !block.clock.follow;
            break;
        case 2:
            block.bypass = !block.bypass;
            block.playable = !block.bypass;
            break;
        case 3:
            block.variation = static_cast<int32_t>(next(2));
            break;
        case 4:
            block.set = &sets[next(2)];
            ++block.sequence;
            break;
        case 5:
            block.clock.playing = !block.clock.playing;
            break;
        case 6:
            block.clock.looping = !block.clock.looping;
            break;
        case 7:
            block.clock.transport.rolling = !block.clock.transport.rolling;
            break;
        case 8:
            block.clock.transport.hasPosition = !block.clock.transport.hasPosition;
            break;
        case 9:
            // From -8 to 55.75 in quarter beats, so places before the song's start come up too.
            hostBeats = static_cast<double>(next(64)) - 8.0 + 0.25 * next(4);
            break;
        case 10:
            block.clock.transport.beatsPerMinute = tempos[next(7)];
            break;
        case 11:
            if (next(20) == 0)
                run.engine.reset();
            else
                block.clock.transport.beatsPerBar = barLengths[next(6)];
            break;
        }
        // Playing may have been turned on while the block is bypassed, and an unplayable block has
        // to go in as not playing.
        block.clock.playing = block.clock.playing && block.playable;
        block.clock.transport.beats = hostBeats;
        const uint32_t frames = blockSizes[next(6)];
        // One block in eight on average gets 2000 messages, the others up to three. The messages
        // draw on a generator of their own, so their number does not shift the sequence of steps.
        const uint32_t inputs = next(8) == 0 ? 2000 : next(4);
        const uint32_t inputSeed = next(1u << 20);
        uint32_t local = inputSeed;
        uint32_t input = 0;
        run.block(block, frames, [&](uint32_t frame) {
            // Spreads the inputs over the block: 3 in 64 frames come at 0, 21 and 42, while 2000
            // in a block of one frame come at frame 0. With no inputs the first condition ends the
            // loop before the division by zero.
            for (; input < inputs && (static_cast<uint64_t>(input) * frames) / inputs == frame; ++input) {
                local = local * 1664525u + 1013904223u;
                const uint8_t kinds[] = {0x90, 0x80, 0x90, 0xB0, 0xE0, 0xF0};
                const uint8_t kind = kinds[(local >> 8) % 6];
                // Channels 2 to 15 and only four pitches make keys collide often, giving repeated
                // note-ons and note-offs for silent keys. About a third of the messages carry 0 as
                // their last byte.
                const uint8_t message[] = {static_cast<uint8_t>(kind == 0xF0 ? 0xF0 : kind | (2 + (local >> 12) % 14)),
                                           static_cast<uint8_t>(60 + (local >> 16) % 4),
                                           static_cast<uint8_t>((local >> 20) % 3 == 0 ? 0 : 90)};
                run.engine.passThrough(frame, message, 3);
            }
        });
        if (block.clock.transport.rolling && std::isfinite(block.clock.transport.beatsPerMinute))
            hostBeats += static_cast<double>(frames) * block.clock.transport.beatsPerMinute / (60.0 * kRate);
        if (next(10) == 0)
            hostBeats -= 0.5;
        if (run.engine.ended())
            block.clock.playing = false;
        // At a tempo of 1e9 a block of 4096 frames covers about 1.4 million beats, so the song
        // starts again from 0 once it is that far out.
        if (!std::isfinite(hostBeats) || std::fabs(hostBeats) > 1e6)
            hostBeats = 0.0;
    }
    block.midiOut = false;
    run.block(block, 64);

    ASSERT_GT(run.sent.size(), 1000u) << "too little went out to show anything";
    std::map<std::pair<int, int>, bool> on;
    for (const Sent& s : run.sent) {
        const int kind = s.status & 0xF0;
        if (kind != 0x90 && kind != 0x80)
            continue;
        // A new key starts as silent. A note-on has to find its key silent and a note-off has to
        // find it sounding; a balance alone would let two note-ons followed by two note-offs
        // through.
        bool& sounding = on[{s.status & 0x0F, s.pitch}];
        ASSERT_NE(sounding, kind == 0x90)
            << "channel " << (s.status & 0x0F) << " pitch " << int(s.pitch) << " at frame " << s.frame;
        sounding = kind == 0x90;
    }
    EXPECT_TRUE(run.balance().empty());
    EXPECT_EQ(run.engine.midiOutput().phraseNotes().count(), 0);
    EXPECT_EQ(run.engine.midiOutput().inputNotes().count(), 0);
}
