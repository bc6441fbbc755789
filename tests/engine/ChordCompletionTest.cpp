/*
 * Tests chord completion in two ways: worked phrases with the exact chord expected in each bar,
 * and random phrases compared with a literal bar-by-bar version of the rules. The worked cases run
 * through generateProposal and so also cover the merging of chords with the melody. The random
 * ones call completeChords directly, with a sorted copy of the source as the proposal. A rule
 * changed in the engine must change in plainChords too, or the random test fails. Chord notes are
 * told from the melody by a chord field of 1.
 */
#include "engine/ChordCompletion.hpp"
#include "EngineFixtures.hpp"
#include "engine/ProposalGenerator.hpp"
#include "engine/Scale.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

using namespace korvane;
using korvane::testing::neutralSettings;
using korvane::testing::NoteSpec;
using korvane::testing::phraseOf;

namespace {

// Pitches are listed lowest first, the order in which the voices are compared. The default
// velocity of 60 applies except in style 2, which plays chords at 50.
struct ExpectedChord {
    double start, length;
    std::array<int32_t, 3> pitches;
    int32_t velocity = 60;
};

std::vector<PhraseNote> chordNotesOf(const Phrase& proposal)
{
    std::vector<PhraseNote> chords;
    for (const PhraseNote& note : proposal.notes)
        if (note.chord == 1)
            chords.push_back(note);
    return chords;
}

} // namespace

// Proposal 1, C major, no quantize, lengths as played, 4/4 unless a case says otherwise.
TEST(ChordCompletion, VoicingsBarByBar)
{
    // Lengths follow from the bar: 0.92 × 4 = 3.68 in 4/4 and 0.92 × 3 = 2.76 in 3/4, cut where
    // the phrase ends. In the first case E4 (64) folds down to root 52, with 55 and 59 above it;
    // that voicing is 4 + 0 + 1 = 5 semitones from the starting reference 48, 55, 60, nearer than
    // its inversions.
    struct Case {
        const char* name;
        Phrase source;
        GenerationSettings settings;
        std::set<uint32_t> locks;
        std::vector<ExpectedChord> chords;
    } cases[] = {
        {"one E4 over the bar", phraseOf({{0, 4, 64}}), neutralSettings(), {}, {{0.0, 3.68, {52, 55, 59}}}},
        {"voiced close to the previous chord",
         phraseOf({{0, 4, 64}, {4, 4, 67}, {8, 2, 60}}),
         neutralSettings(),
         {},
         {{0.0, 3.68, {52, 55, 59}}, {4.0, 3.68, {50, 55, 59}}, {8.0, 2.0, {52, 55, 60}}}},
        {"three notes struck together; they end on the next bar line",
         phraseOf({{0, 4, 60}, {0, 4, 64}, {0, 4, 67}, {4, 1, 64}}),
         neutralSettings(),
         {},
         {{4.0, 1.0, {52, 55, 59}}}},
        {"two notes at once leave room for a chord",
         phraseOf({{0, 2, 60}, {0, 1, 67}, {1, 1, 72}, {2, 1, 64}}),
         neutralSettings(),
         {},
         {{0.0, 3.0, {52, 55, 60}}}},
        {"a third note joining later makes the bar busy",
         phraseOf({{0, 2, 60}, {0, 3, 67}, {1.5, 1, 72}, {4, 1, 64}}),
         neutralSettings(),
         {},
         {{4.0, 1.0, {52, 55, 59}}}},
        {"a note held from the previous bar counts",
         phraseOf({{0, 6, 60}, {4, 2, 64}, {5, 1, 67}, {8, 1, 60}}),
         neutralSettings(),
         {},
         {{0.0, 3.68, {52, 55, 60}}, {8.0, 1.0, {52, 55, 60}}}},
        {"a locked note silences its bar only",
         phraseOf({{0, 4, 64}, {4, 4, 67}}),
         neutralSettings(),
         {0},
         {{4.0, 3.68, {50, 55, 59}}}},
        {"3/4 in A minor, soft",
         phraseOf({{0, 1, 69}, {3, 1, 62}}, 3, 4),
         neutralSettings({{kSettingKey, 9}, {kSettingScale, 1}, {kSettingStyle, 2}}),
         {},
         {{0.0, 2.76, {48, 52, 57}, 50}, {3.0, 1.0, {50, 53, 57}, 50}}},
        {"pentatonic thirds and fifths come from natural minor",
         phraseOf({{0, 1, 69}}),
         neutralSettings({{kSettingKey, 9}, {kSettingScale, 3}}),
         {},
         {{0.0, 1.0, {48, 52, 57}}}},
        {"a note just before the bar line anchors the next bar",
         phraseOf({{0, 1, 60}, {3.9995, 1, 64}}),
         neutralSettings(),
         {},
         {{0.0, 3.68, {52, 55, 60}}, {4.0, 3.9995 + 1.0 - 4.0, {52, 55, 59}}}},
        {"a lone note just before the bar line anchors both bars",
         phraseOf({{3.9995, 1, 64}}),
         neutralSettings(),
         {},
         {{0.0, 3.68, {52, 55, 59}}, {4.0, 3.9995 + 1.0 - 4.0, {52, 55, 59}}}},
        {"a short phrase still gets an eighth-beat chord",
         phraseOf({{0, 0.05, 62}}),
         neutralSettings(),
         {},
         {{0.0, 0.125, {50, 53, 57}}}},
        {"empty bars are skipped",
         phraseOf({{0, 1, 72}, {40, 1, 48}}),
         neutralSettings(),
         {},
         {{0.0, 3.68, {52, 55, 60}}, {40.0, 1.0, {52, 55, 60}}}},
    };
    for (Case& c : cases) {
        // Chords are switched on here for all cases, so the table rows do not mention it.
        c.settings.values[kSettingChords] = 1.0f;
        c.settings.lockedIds = c.locks;
        const Phrase proposal = generateProposal(c.source, c.settings, 1);
        const std::vector<PhraseNote> chords = chordNotesOf(proposal);
        // The loop below indexes three notes per expected chord, so a wrong count has to end the
        // test here.
        ASSERT_EQ(chords.size(), c.chords.size() * 3) << c.name;
        // Chord notes are numbered bar by bar, lowest pitch first; the final order is by start and pitch anyway.
        for (size_t i = 0; i < c.chords.size(); ++i) {
            const ExpectedChord& expected = c.chords[i];
            for (size_t v = 0; v < 3; ++v) {
                const PhraseNote& note = chords[i * 3 + v];
                const std::string where =
                    std::string(c.name) + ", chord " + std::to_string(i) + " voice " + std::to_string(v);
                EXPECT_EQ(note.start, expected.start) << where;
                EXPECT_DOUBLE_EQ(note.length, expected.length) << where;
                EXPECT_EQ(note.pitch, expected.pitches[v]) << where;
                EXPECT_EQ(note.velocity, expected.velocity) << where;
                EXPECT_EQ(note.channel, 1) << where;
                // Numbers run on over the chords actually written, so skipped bars leave no gap:
                // the second chord starts at 10003 wherever it lies.
                EXPECT_EQ(note.id, 10000u + i * 3 + v) << where;
            }
        }
        // The melody is left as it was without chords.
        GenerationSettings withoutChords = c.settings;
        // Generates the same proposal with only the chords off; comparing whole notes shows that
        // chord completion neither moves nor alters the melody.
        withoutChords.values[kSettingChords] = 0.0f;
        std::vector<PhraseNote> melody;
        for (const PhraseNote& note : proposal.notes)
            if (note.chord == 0)
                melody.push_back(note);
        EXPECT_EQ(melody, generateProposal(c.source, withoutChords, 1).notes) << c.name;
    }
}

TEST(ChordCompletion, MelodyComesFirstOnEqualStartAndPitch)
{
    GenerationSettings settings = neutralSettings({{kSettingChords, 1.0f}});
    const Phrase proposal = generateProposal(phraseOf({{0, 4, 52}, {0, 4, 76}}), settings, 1);
    ASSERT_EQ(proposal.notes.size(), 5u);
    // The melody's 52 anchors the bar and the chord on it is 52, 55, 59, so pitch 52 occurs twice
    // at beat 0. The flags show that the melody note must come first.
    const int32_t pitches[] = {52, 52, 55, 59, 76};
    const uint32_t chordFlags[] = {0, 1, 1, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(proposal.notes[i].pitch, pitches[i]) << i;
        EXPECT_EQ(proposal.notes[i].chord, chordFlags[i]) << i;
    }
}

namespace {

// Chord completion exactly as the rules read, bar by bar and mark by mark, to hold the fast sweep to.
std::vector<PhraseNote> plainChords(const Phrase& proposal, const Phrase& source, const GenerationSettings& settings)
{
    const int32_t key = static_cast<int32_t>(settings.values[kSettingKey]);
    const int32_t scale = static_cast<int32_t>(settings.values[kSettingScale]);
    // Scale 3 takes its third and fifth from scale 1, while the root below is still snapped within
    // scale 3 itself.
    const int32_t chordScale = scale == 3 ? 1 : scale;
    const double bar = barLength(source);
    const int32_t velocity = static_cast<int32_t>(settings.values[kSettingStyle]) == 2 ? 50 : 60;
    const double end = phraseEnd(proposal);
    // The first chord has no predecessor, so it is voiced as near as possible to these pitches.
    std::array<int32_t, 3> previous{48, 55, 60};
    uint32_t nextId = 10000;
    std::vector<PhraseNote> chords;
    // A bar counts only if the proposal reaches past its start, so a phrase ending exactly on a
    // bar line gets no further bar. The limit of 768 notes is 256 chords of three; being a
    // multiple of three, it never cuts a chord.
    for (int bars = 0; end > bars * bar && chords.size() < 768; ++bars) {
        const double t = bars * bar;
        const PhraseNote* anchor = nullptr;
        // The first match in proposal order wins, so the notes must be sorted by start. The 0.001
        // tolerance applies only before the bar: a note at 3.9995 anchors the bar at 4 and,
        // starting before 4, can anchor the bar at 0 as well.
        for (const PhraseNote& note : proposal.notes)
            if (t - 0.001 <= note.start && note.start < t + bar) {
                anchor = &note;
                break;
            }
        // Skipped bars, here and below, leave the previous voicing and the next id untouched.
        if (anchor == nullptr)
            continue;
        // Locks name ids of the source, so its notes are searched rather than the proposal's. Any
        // overlap with the bar counts, but a note ending exactly on the bar line does not.
        bool locked = false;
        for (const PhraseNote& note : source.notes)
            locked |= settings.lockedIds.count(note.id) != 0 && note.start < t + bar && note.start + note.length > t;
        if (locked)
            continue;
        // Each note sounding in the bar adds one at its start, or at the bar line if held over,
        // and takes one away at its end. More than two at once makes the bar busy.
        std::vector<std::pair<double, int>> marks;
        for (const PhraseNote& note : proposal.notes)
            if (note.start < t + bar && note.start + note.length > t) {
                marks.push_back({std::max(note.start, t), +1});
                marks.push_back({note.start + note.length, -1});
            }
        // Pairs at the same time sort by their second value, so -1 comes before +1 and a note that
        // ends where another begins does not overlap it.
        std::stable_sort(marks.begin(), marks.end());
        int counter = 0;
        bool busy = false;
        for (const auto& mark : marks) {
            // A note too short to move its end past its start has both marks at one time, with the
            // end first. From zero the clamp gives 0 and then 1, so the note counts for the rest
            // of the bar; without it the count would go to -1 and back to 0. The random phrases
            // include such notes.
            counter = std::max(counter + mark.second, 0);
            busy |= counter > 2;
        }
        if (busy)
            continue;
        // Octave steps then bring the root into 36..59 without changing its pitch class: 64
        // becomes 52 and 72 becomes 48.
        int32_t root = snapToScale(anchor->pitch, key, scale, 0);
        while (root > 59)
            root -= 12;
        while (root < 36)
            root += 12;
        const int32_t third = moveByDegrees(root, 2, key, chordScale);
        const int32_t fifth = moveByDegrees(root, 4, key, chordScale);
        int bestCost = 100000;
        std::array<int32_t, 3> best{};
        // Tries root position and both inversions in three octaves. From root 55 with 59 and 62,
        // after 52, 55, 59, the choice is 50, 55, 59 at a cost of 2.
        for (int32_t o : {0, 12, 24}) {
            for (std::array<int32_t, 3> v : {std::array<int32_t, 3>{root - 12 + o, third - 12 + o, fifth - 12 + o},
                                             std::array<int32_t, 3>{root + o, third - 12 + o, fifth - 12 + o},
                                             std::array<int32_t, 3>{root + o, third + o, fifth - 12 + o}}) {
                std::sort(v.begin(), v.end());
                const int cost =
                    std::abs(v[0] - previous[0]) + std::abs(v[1] - previous[1]) + std::abs(v[2] - previous[2]);
                // The strict comparison keeps the earlier candidate on equal cost, which makes the
                // order of both loops part of the rule.
                if (v[0] >= 36 && v[2] <= 79 && cost < bestCost) {
                    bestCost = cost;
                    best = v;
                }
            }
        }
        previous = best;
        // The minimum is applied last and may outlast the phrase: an end at 0.05 still gives
        // 0.125.
        const double length = std::max(std::min(end - t, 0.92 * bar), 0.125);
        for (int32_t pitch : best)
            chords.push_back({t, length, pitch, velocity, 1, nextId++, 1});
    }
    return chords;
}

} // namespace

// A failing seed can be run again alone. The standard fixes the output of mt19937 but not that of
// uniform_int_distribution, so another standard library may build other phrases from the same
// seed.
TEST(ChordCompletion, MatchesPlainRulesOnRandomPhrases)
{
    const std::pair<int32_t, int32_t> signatures[] = {{4, 4}, {3, 4}, {6, 8}, {1, 8}, {5, 4}, {7, 8}, {2, 2}};
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        const auto signature = signatures[uniform(0, 6)];
        Phrase source;
        source.timeSigNumerator = signature.first;
        source.timeSigDenominator = signature.second;
        const int count = uniform(1, 60);
        const double span = uniform(1, 80);
        for (int i = 0; i < count; ++i) {
            // Starts on eighths of a beat make equal starts and notes exactly on bar lines
            // frequent.
            double start = uniform(0, static_cast<int>(span * 8)) / 8.0;
            // The shift of 0.0001 to 0.002 falls on both sides of the anchor's 0.001 tolerance.
            if (uniform(0, 5) == 0)
                start = std::max(0.0, start - uniform(1, 20) * 0.0001); // just before a grid line
            double length = uniform(1, 64) / 16.0;
            if (uniform(0, 10) == 0)
                length = uniform(1, 200) / 4.0; // held across many bars
            if (uniform(0, 30) == 0)
                length = 1e-30; // too short to move the end past the start
            // Braced initialisers are evaluated left to right, so the random draws happen in a
            // fixed order.
            source.notes.push_back(
                {start, length, uniform(30, 100), uniform(1, 127), uniform(0, 2), static_cast<uint32_t>(i), 0});
        }
        GenerationSettings settings = neutralSettings({{kSettingKey, static_cast<float>(uniform(0, 11))},
                                                       {kSettingScale, static_cast<float>(uniform(0, 3))},
                                                       {kSettingStyle, static_cast<float>(uniform(0, 3))}});
        for (int i = 0; i < count; ++i)
            if (uniform(0, 12) == 0)
                settings.lockedIds.insert(static_cast<uint32_t>(i));
        // The chord step sees the proposal ordered by start; the source serves as one here.
        Phrase proposal = source;
        // A stable sort keeps notes with equal starts in source order, which settles which of them
        // anchors a bar.
        std::stable_sort(proposal.notes.begin(), proposal.notes.end(),
                         [](const PhraseNote& a, const PhraseNote& b) { return a.start < b.start; });
        // Compares whole notes in order, so ids and voice order must agree as well as pitches and
        // times.
        EXPECT_EQ(completeChords(proposal, source, settings), plainChords(proposal, source, settings))
            << "seed " << seed;
    }
}
