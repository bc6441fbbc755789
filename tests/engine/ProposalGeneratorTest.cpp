#include "engine/ProposalGenerator.hpp"
#include "EngineFixtures.hpp"
#include "engine/NoteHash.hpp"
#include "engine/PlaybackEvents.hpp"
#include "engine/Scale.hpp"
#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace korvane;
using korvane::testing::neutralSettings;
using korvane::testing::phraseOf;

TEST(NoteHash, KnownValues)
{
    struct Case {
        uint32_t id, proposal, seed, h, folded;
    } cases[] = {
        {0, 1, 1, 785465985u, 27728},
        {0, 3, 1, 2398708139u, 61266},
    };
    for (const Case& c : cases) {
        const NoteHash hash = noteHash(c.id, c.proposal, c.seed);
        EXPECT_EQ(hash.h, c.h) << c.id << " " << c.proposal << " " << c.seed;
        EXPECT_EQ(hash.r, c.folded / 65535.0) << c.id << " " << c.proposal << " " << c.seed;
    }
    EXPECT_EQ((noteHash(0, 3, 1).h >> 18) % 5, 0u);
    EXPECT_NEAR(noteHash(0, 2, 1).r, 0.078, 0.0005);
    // Ids near the top of the range wrap instead of overflowing.
    const NoteHash high = noteHash(0xFFFFFFFFu, 3, 9999);
    EXPECT_GE(high.r, 0.0);
    EXPECT_LE(high.r, 1.0);
}

// One note at 0.3 (pitch 61, velocity 100), corrected, pulled 70 % toward the grid, variant 1.
TEST(ProposalGenerator, SingleNoteProposalsForEachStyle)
{
    struct Case {
        int32_t proposal;
        float style, preserve;
        double start, length;
        int32_t pitch, velocity;
    } cases[] = {
        {1, 0, 80, 0.44, 1.0, 60, 100},
        {2, 0, 80, 0.44, 1.0, 60, 100},  // 61 snaps down; r 0.078 keeps proposal 2 plain
        {3, 0, 80, 0.44, 1.0, 60, 100},  // snaps up to 62, varied, step -2 reduced to -1
        {3, 1, 80, 0.265, 1.0, 59, 100}, // quarter-beat grid
        {3, 2, 80, 0.44, 1.15, 59, 92},
        {3, 3, 80, 0.44, 1.0, 55, 105}, // step -4
        {1, 3, 0, 0.44, 1.0, 60, 100},  // proposal 1 never varies, whatever the intention
        {2, 3, 0, 0.44, 1.0, 62, 105},  // bit 17 set: one degree up, not doubled outside proposal 3
        {2, 1, 0, 0.44, 1.0, 62, 100},  // bit 20 clear: no push
    };
    const Phrase source = phraseOf({{0.3, 1.0, 61}});
    for (const Case& c : cases) {
        const GenerationSettings settings = neutralSettings({{kSettingQuantize, 70.0f},
                                                             {kSettingPreserve, c.preserve},
                                                             {kSettingStyle, c.style},
                                                             {kSettingSeed, 1.0f}});
        const Phrase proposal = generateProposal(source, settings, c.proposal);
        ASSERT_EQ(proposal.notes.size(), 1u);
        const PhraseNote& note = proposal.notes[0];
        const std::string where = "proposal " + std::to_string(c.proposal) + " style " + std::to_string(c.style) +
                                  " preserve " + std::to_string(c.preserve);
        EXPECT_DOUBLE_EQ(note.start, c.start) << where;
        EXPECT_DOUBLE_EQ(note.length, c.length) << where;
        EXPECT_EQ(note.pitch, c.pitch) << where;
        EXPECT_EQ(note.velocity, c.velocity) << where;
        EXPECT_EQ(note.channel, 0) << where;
        EXPECT_EQ(note.id, 0u) << where;
        EXPECT_EQ(note.chord, 0u) << where;
        EXPECT_EQ(proposal.tempo, 120.0) << where;
    }
}

TEST(ProposalGenerator, TimingAndLengthLimits)
{
    struct Case {
        const char* name;
        int32_t proposal;
        GenerationSettings settings;
        double start, length;
        double expectedStart, expectedLength;
    } cases[] = {
        {"swing delays an odd eighth", 1, neutralSettings({{kSettingSwing, 60}, {kSettingQuantize, 100}}), 0.55, 0.5,
         0.8, 0.5},
        {"swing leaves an even eighth", 1, neutralSettings({{kSettingSwing, 60}, {kSettingQuantize, 100}}), 1.0, 0.5,
         1.0, 0.5},
        {"no swing on the quarter-beat grid", 3,
         neutralSettings({{kSettingSwing, 60}, {kSettingQuantize, 100}, {kSettingStyle, 1}}), 0.3, 0.5, 0.25, 0.5},
        {"halves round away from zero", 1, neutralSettings({{kSettingQuantize, 100}}), 0.25, 0.5, 0.5, 0.5},
        {"quantize 0 keeps the start", 1, neutralSettings({{kSettingSwing, 60}, {kSettingLength, 50}}), 0.3, 1.0, 0.3,
         0.5},
        {"start held one tick before 256", 1, neutralSettings(), 255.9995, 1.0, 255.99895833333332,
         256.0 - 255.99895833333332},
        {"long note limited to 16 beats", 1, neutralSettings(), 0.0, 20.0, 0.0, 16.0},
        {"short note at least one tick", 1, neutralSettings({{kSettingLength, 25}}), 0.0, 0.001, 0.0,
         0.0010416666666666667},
        {"length scaled to 175 %", 1, neutralSettings({{kSettingLength, 175}}), 0.0, 2.0, 0.0, 3.5},
        {"note cut at beat 256", 1, neutralSettings(), 250.0, 10.0, 250.0, 6.0},
    };
    for (const Case& c : cases) {
        const Phrase proposal = generateProposal(phraseOf({{c.start, c.length, 60}}), c.settings, c.proposal);
        ASSERT_EQ(proposal.notes.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(proposal.notes[0].start, c.expectedStart) << c.name;
        EXPECT_DOUBLE_EQ(proposal.notes[0].length, c.expectedLength) << c.name;
    }
    const Phrase clamped = generateProposal(phraseOf({{255.9995, 1.0, 60}}), neutralSettings(), 1);
    EXPECT_EQ(clamped.notes[0].start, 256.0 - 1.0 / 960.0);
    EXPECT_EQ(clamped.notes[0].start + clamped.notes[0].length, 256.0);
}

// Proposal 3 with nothing preserved, so the note is varied and gets the touches of the intention.
TEST(ProposalGenerator, IntentionTouches)
{
    struct Case {
        float style;
        double length;
        int32_t velocity;
        double expectedLength;
        int32_t expectedVelocity;
    } cases[] = {
        {0, 1.25, 90, 1.5, 90},  {0, 0.75, 90, 1.0, 90},  {0, 0.2, 90, 0.125, 90}, // half beats, halves up
        {1, 1.3, 90, 1.3, 90},                                                     // nothing here
        {2, 1.0, 33, 1.15, 25},  {2, 1.0, 34, 1.15, 26},  {2, 7.0, 100, 8.0, 92},  // at most 8 beats
        {3, 1.0, 114, 1.0, 119}, {3, 1.0, 115, 1.0, 120}, {3, 1.0, 127, 1.0, 120},
    };
    for (const Case& c : cases) {
        const GenerationSettings settings = neutralSettings({{kSettingStyle, c.style}, {kSettingPreserve, 0}});
        const Phrase proposal = generateProposal(phraseOf({{0.0, c.length, 60, c.velocity}}), settings, 3);
        const std::string where = "style " + std::to_string(c.style) + " length " + std::to_string(c.length) +
                                  " velocity " + std::to_string(c.velocity);
        EXPECT_DOUBLE_EQ(proposal.notes[0].length, c.expectedLength) << where;
        EXPECT_EQ(proposal.notes[0].velocity, c.expectedVelocity) << where;
    }
}

// The first id from 0 whose folded hash in this proposal and variant is the given 16-bit value.
uint32_t idWithFoldedHash(uint32_t proposal, uint32_t seed, uint32_t folded)
{
    uint32_t id = 0;
    while (((noteHash(id, proposal, seed).h ^ (noteHash(id, proposal, seed).h >> 16)) & 0xFFFFu) != folded)
        ++id;
    return id;
}

TEST(ProposalGenerator, HashFractionAtTheEnds)
{
    // r = 1.0 escapes even a correction share of 100 %; r = 0.0 escapes variation even with nothing preserved.
    Phrase source = phraseOf({{0.0, 1.0, 61}});
    source.notes[0].id = idWithFoldedHash(1, 1, 0xFFFFu);
    ASSERT_EQ(noteHash(source.notes[0].id, 1, 1).r, 1.0);
    EXPECT_EQ(generateProposal(source, neutralSettings(), 1).notes[0].pitch, 61);

    source.notes[0].id = idWithFoldedHash(2, 1, 0);
    ASSERT_EQ(noteHash(source.notes[0].id, 2, 1).r, 0.0);
    EXPECT_EQ(generateProposal(source, neutralSettings({{kSettingPreserve, 0}}), 2).notes[0].pitch, 60);
    // Any other note is varied with nothing preserved: one degree away from the corrected 60.
    source.notes[0].id = idWithFoldedHash(2, 1, 1);
    const int32_t varied = generateProposal(source, neutralSettings({{kSettingPreserve, 0}}), 2).notes[0].pitch;
    EXPECT_TRUE(varied == 59 || varied == 62) << varied;
}

TEST(ProposalGenerator, RhythmicPushOnlyForVariedNotesWithBit20)
{
    // Proposal 2, "Ritmica", nothing preserved, full quantize: a note on the beat moves to the off-beat
    // sixteenth exactly when bit 20 of its hash is set.
    const GenerationSettings settings =
        neutralSettings({{kSettingStyle, 1}, {kSettingPreserve, 0}, {kSettingQuantize, 100}, {kSettingSeed, 7}});
    int pushed = 0, kept = 0;
    for (uint32_t id = 0; id < 64; ++id) {
        Phrase source = phraseOf({{2.0, 0.25, 60}});
        source.notes[0].id = id;
        const NoteHash hash = noteHash(id, 2, 7);
        if (hash.r == 0.0)
            continue;
        const double start = generateProposal(source, settings, 2).notes[0].start;
        const bool bit20 = (hash.h & 0x100000u) != 0;
        EXPECT_EQ(start, bit20 ? 2.25 : 2.0) << "id " << id;
        (bit20 ? pushed : kept)++;
        // Proposal 3 has no push.
        EXPECT_EQ(generateProposal(source, settings, 3).notes[0].start, 2.0) << "id " << id;
    }
    EXPECT_GT(pushed, 0);
    EXPECT_GT(kept, 0);
}

TEST(ProposalGenerator, OverlapTrim)
{
    using korvane::testing::NoteSpec;
    struct Case {
        const char* name;
        NoteSpec second;
        double firstLength;
    } cases[] = {
        {"same pitch cuts the earlier note", {0.5, 1.0, 60}, 0.5},
        {"onsets closer than 0.001 stay overlapping", {0.0005, 1.0, 60}, 1.0},
        {"other channel does not cut", {0.5, 1.0, 60, 100, 1}, 1.0},
        {"other pitch does not cut", {0.5, 1.0, 62}, 1.0},
        {"a note starting at the end does not cut", {1.0, 1.0, 60}, 1.0},
    };
    for (const Case& c : cases) {
        const Phrase proposal = generateProposal(phraseOf({{0.0, 1.0, 60}, c.second}), neutralSettings(), 1);
        ASSERT_EQ(proposal.notes.size(), 2u) << c.name;
        EXPECT_EQ(proposal.notes[0].id, 0u) << c.name;
        EXPECT_DOUBLE_EQ(proposal.notes[0].length, c.firstLength) << c.name;
        EXPECT_EQ(proposal.notes[1].length, 1.0) << c.name;
    }

    // Only the first later note of the pitch past 0.001 cuts; one closer than that is skipped over.
    const Phrase chain =
        generateProposal(phraseOf({{0.0, 4.0, 60}, {0.0004, 4.0, 60}, {1.0, 4.0, 60}, {0.5, 0.1, 64}, {2.0, 1.0, 60}}),
                         neutralSettings(), 1);
    ASSERT_EQ(chain.notes.size(), 5u);
    EXPECT_EQ(chain.notes[0].length, 1.0);           // 0.0 cut at 1.0, not at 0.0004
    EXPECT_DOUBLE_EQ(chain.notes[1].length, 0.9996); // 0.0004 cut at 1.0
    EXPECT_EQ(chain.notes[3].length, 1.0);           // 1.0 cut at 2.0
    EXPECT_EQ(chain.notes[4].length, 1.0);           // the last one keeps its length
}

TEST(ProposalGenerator, LockedNotesPassThroughUnchanged)
{
    // Locked note 0 overlaps the later unlocked note 1 of its pitch, and cuts the earlier unlocked note 2.
    Phrase source = phraseOf({{0.3, 3.0, 60, 77, 3}, {1.2, 1.0, 60, 90, 3}, {0.1, 2.0, 60, 90, 3}});
    source.notes[0].chord = 1;
    GenerationSettings settings =
        neutralSettings({{kSettingQuantize, 100}, {kSettingLength, 150}, {kSettingSwing, 40}});
    settings.lockedIds = {0, 77};
    for (int32_t k = 1; k <= 3; ++k) {
        const Phrase proposal = generateProposal(source, settings, k);
        ASSERT_EQ(proposal.notes.size(), 3u);
        EXPECT_EQ(proposal.notes[0].id, 2u);
        EXPECT_EQ(proposal.notes[0].start, 0.0);
        EXPECT_EQ(proposal.notes[0].length, 0.3) << "cut by the locked note, proposal " << k;
        EXPECT_EQ(proposal.notes[1], source.notes[0]) << "proposal " << k;
        EXPECT_EQ(proposal.notes[2].id, 1u);
        EXPECT_EQ(proposal.notes[2].start, 1.0);
        EXPECT_EQ(proposal.notes[2].length, 1.5);
    }
}

TEST(ProposalGenerator, ShareSettings)
{
    Phrase source;
    for (uint32_t i = 0; i < 64; ++i)
        source.notes.push_back({i * 0.37, 0.3 + (i % 5) * 0.2, 50 + static_cast<int32_t>(i * 7 % 30), 80, 0, i, 0});

    // With everything preserved, proposal 2 is proposal 1, and proposal 3 differs only by the upward ties.
    const GenerationSettings keepAll =
        neutralSettings({{kSettingQuantize, 50}, {kSettingPreserve, 100}, {kSettingStyle, 3}});
    const Phrase first = generateProposal(source, keepAll, 1);
    EXPECT_EQ(generateProposal(source, keepAll, 2).notes, first.notes);
    const Phrase third = generateProposal(source, keepAll, 3);
    ASSERT_EQ(third.notes.size(), first.notes.size());
    int ties = 0;
    for (size_t i = 0; i < first.notes.size(); ++i) {
        const int32_t played = source.notes[first.notes[i].id].pitch;
        EXPECT_EQ(third.notes[i].id, first.notes[i].id);
        EXPECT_EQ(third.notes[i].start, first.notes[i].start);
        EXPECT_EQ(third.notes[i].length, first.notes[i].length);
        EXPECT_EQ(first.notes[i].pitch, snapToScale(played, 0, 0, 0));
        EXPECT_EQ(third.notes[i].pitch, snapToScale(played, 0, 0, 1));
        ties += first.notes[i].pitch != third.notes[i].pitch;
    }
    EXPECT_GT(ties, 0);

    // Correction off and nothing varied: pitches and starts as played, lengths scaled.
    const GenerationSettings noCorrection = neutralSettings({{kSettingCorrect, 0}, {kSettingLength, 80}});
    for (int32_t k = 1; k <= 3; ++k)
        for (const PhraseNote& note : generateProposal(source, noCorrection, k).notes) {
            const PhraseNote& played = source.notes[note.id];
            EXPECT_EQ(note.pitch, played.pitch);
            EXPECT_EQ(note.start, played.start);
            EXPECT_EQ(note.length, played.length * 80.0 * 0.01);
        }

    // A partial correction share picks a different subset of notes in each proposal.
    const GenerationSettings halfCorrected = neutralSettings({{kSettingCorrect, 50}});
    EXPECT_NE(generateProposal(source, halfCorrected, 1).notes, generateProposal(source, halfCorrected, 2).notes);
}

TEST(PlaybackEvents, OrderOfNoteOnsAndOffs)
{
    // Unordered notes, as in a source phrase: a note ending where a lower one starts, two identical notes.
    const Phrase phrase = phraseOf({{1.0, 1.0, 50}, {0.0, 1.0, 72}, {0.0, 1.0, 72}, {2.0, 0.5, 40, 30, 2}});
    const std::vector<PlaybackEvent> expected = {
        {0.0, 72, 100, 0, 1}, {0.0, 72, 100, 0, 1}, {1.0, 72, 0, 0, 0},  {1.0, 72, 0, 0, 0},
        {1.0, 50, 100, 0, 1}, {2.0, 50, 0, 0, 0},   {2.0, 40, 30, 2, 1}, {2.5, 40, 0, 2, 0},
    };
    EXPECT_EQ(buildPlaybackEvents(phrase), expected);
    EXPECT_TRUE(buildPlaybackEvents(Phrase{}).empty());
}

TEST(ProposalGenerator, ProposalSetCarriesTempoEventsAndLoopLengths)
{
    Phrase source = phraseOf({{0.0, 0.1, 61}, {0.1, 0.05, 65}}, 6, 8);
    source.tempo = 90.0;
    source.notice = "Mapa de tempo reducido al primer tempo. ";
    const GenerationSettings settings = neutralSettings({{kSettingTempo, 120.0f}, {kSettingPreserve, 30}});
    const ProposalSet set = buildProposalSet(source, settings);
    EXPECT_EQ(set.phrases[0].notes, source.notes);
    for (int i = 0; i < kPhraseCount; ++i) {
        EXPECT_EQ(set.phrases[i].tempo, 120.0) << i;
        EXPECT_EQ(set.phrases[i].timeSigNumerator, 6) << i;
        EXPECT_EQ(set.phrases[i].timeSigDenominator, 8) << i;
        EXPECT_EQ(set.phrases[i].notice, source.notice) << i;
        EXPECT_EQ(set.events[i], buildPlaybackEvents(set.phrases[i])) << i;
        EXPECT_EQ(set.lengthBeats[i], 0.25) << i;
        if (i > 0) {
            EXPECT_EQ(set.phrases[i].notes, generateProposal(source, settings, i).notes) << i;
        }
    }
    EXPECT_EQ(set.phrases[1].notes[0].pitch, 60);

    const ProposalSet empty = buildProposalSet(Phrase{}, settings);
    for (int i = 0; i < kPhraseCount; ++i) {
        EXPECT_TRUE(empty.phrases[i].notes.empty());
        EXPECT_EQ(empty.lengthBeats[i], 0.25);
    }

    const ProposalSet longer = buildProposalSet(phraseOf({{1.0, 3.5, 60}}), settings);
    EXPECT_EQ(longer.lengthBeats[0], 4.5);
    EXPECT_EQ(generateProposal(source, settings, 0).notes, source.notes);
    EXPECT_EQ(generateProposal(source, settings, 4).tempo, 120.0);
}

namespace {

// count notes spread over beats 0 to 255.5, each 1/100 beat long, so no two ever sound together.
Phrase denseShortNotes(size_t count, int32_t numerator, int32_t denominator)
{
    Phrase phrase;
    phrase.timeSigNumerator = numerator;
    phrase.timeSigDenominator = denominator;
    for (size_t i = 0; i < count; ++i)
        phrase.notes.push_back({static_cast<double>(i) * (255.5 / static_cast<double>(count)), 0.01,
                                60 + static_cast<int32_t>(i % 12), 90, 0, static_cast<uint32_t>(i), 0});
    return phrase;
}

} // namespace

TEST(ProposalGenerator, NoteLimitFailsWholeSet)
{
    const GenerationSettings chords = neutralSettings({{kSettingChords, 1.0f}});
    // One-beat bars over 256 beats: 256 chords of three notes. 8232 + 768 = 9000 notes is still allowed.
    const Phrase atLimit = denseShortNotes(8232, 1, 4);
    const Phrase proposal = generateProposal(atLimit, chords, 3);
    EXPECT_EQ(proposal.notes.size(), 9000u);

    const Phrase overLimit = denseShortNotes(8233, 1, 4);
    for (int32_t k = 1; k <= 3; ++k) {
        try {
            generateProposal(overLimit, chords, k);
            ADD_FAILURE() << "proposal " << k << " did not fail";
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), "Reduce la frase para generar acordes.");
        }
    }
    EXPECT_THROW(buildProposalSet(overLimit, chords), UserError);
    // Without chords the same phrase is fine; past 9000 notes of its own it fails as well.
    EXPECT_EQ(generateProposal(overLimit, neutralSettings(), 1).notes.size(), 8233u);
    EXPECT_THROW(generateProposal(denseShortNotes(9001, 4, 4), neutralSettings(), 2), std::runtime_error);
}

TEST(ProposalGenerator, ChordsStopAt768Notes)
{
    // One note per one-beat bar up to beat 256, then three bars that only a locked note anchors: tiny notes just
    // before their bar lines, which end before the bar starts and so do not hold the bar back, and a last locked
    // note that keeps the phrase going. Those three bars would get chords, but the first 256 bars have used up
    // the 768 chord notes.
    Phrase source;
    source.timeSigNumerator = 1;
    source.timeSigDenominator = 4;
    for (uint32_t beat = 0; beat < 256; ++beat)
        source.notes.push_back({static_cast<double>(beat), 0.5, 60, 90, 0, beat, 0});
    GenerationSettings settings = neutralSettings({{kSettingChords, 1.0f}});
    for (uint32_t bar : {300u, 310u, 320u, 400u}) {
        source.notes.push_back({bar - 0.0005, bar == 400 ? 1.0 : 0.0001, 64, 90, 0, bar, 0});
        settings.lockedIds.insert(bar);
    }
    const Phrase proposal = generateProposal(source, settings, 1);
    size_t chordNotes = 0;
    for (const PhraseNote& note : proposal.notes)
        chordNotes += note.chord;
    EXPECT_EQ(chordNotes, 768u);

    // With fewer melody bars the same late bars do get their chords.
    source.notes.erase(source.notes.begin() + 200, source.notes.begin() + 256);
    chordNotes = 0;
    for (const PhraseNote& note : generateProposal(source, settings, 1).notes)
        chordNotes += note.chord;
    EXPECT_EQ(chordNotes, 3u * (200 + 3));
}

TEST(ProposalGenerator, PreserveShareInSinglePrecision)
{
    // 80 % in single precision is 0.79999995, so a note whose r is exactly 52428 / 65535 = 0.8 is varied; in
    // double precision it would be kept.
    Phrase source = phraseOf({{0.0, 1.0, 60}});
    source.notes[0].id = idWithFoldedHash(2, 5, 52428);
    ASSERT_EQ(noteHash(source.notes[0].id, 2, 5).r, 0.8);
    const GenerationSettings settings = neutralSettings({{kSettingPreserve, 80.0f}, {kSettingSeed, 5.0f}});
    const int32_t pitch = generateProposal(source, settings, 2).notes[0].pitch;
    EXPECT_TRUE(pitch == 59 || pitch == 62) << pitch;
}
