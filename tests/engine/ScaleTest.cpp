/*
 * Checks the scale helpers and the key detection against fixed answers, and the detection also
 * against a plain reference scorer. Table rows go through the function under test, and a mismatch
 * prints the row's inputs or name. plainDetectKey scores the candidate keys note by note, and the
 * last test gives it and detectKey the same seeded random phrases. Pitches are MIDI numbers from 0
 * to 127, a key is a pitch class with 0 for Do, and a scale is an index into the scale name table.
 */
#include "engine/Scale.hpp"
#include "EngineFixtures.hpp"
#include "engine/KeyDetection.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace korvane;
using korvane::testing::phraseOf;

TEST(Scale, NameTablesAndClampedLookup)
{
    const char* keys[] = {"Do", "Do#", "Re", "Re#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
    for (int i = 0; i < kKeyCount; ++i)
        EXPECT_STREQ(kKeyNames[i], keys[i]);
    const char* scales[] = {"Mayor", "Menor natural", "Dorica", "Pentatonica menor"};
    for (int i = 0; i < kScaleCount; ++i)
        EXPECT_STREQ(kScaleNames[i], scales[i]);
    // Numbers outside the tables stop at the nearer end, they do not wrap: key -3 reads entry 0,
    // key 40 entry 11 and scale 9 entry 3.
    EXPECT_STREQ(keyName(-3), "Do");
    EXPECT_STREQ(keyName(40), "Si");
    EXPECT_STREQ(scaleName(9), "Pentatonica menor");
}

TEST(Scale, SnapToScale)
{
    // preferUp picks the side when a pitch is outside the scale: in C major 61 goes to 60 or 62. A
    // pitch already in the scale, such as 64, stays whatever the flag says. Key 1 major holds 126
    // but not 127, so 127 goes down even with preferUp set.
    struct Case {
        int32_t pitch, key, scale, preferUp, expected;
    } cases[] = {
        {61, 0, 0, 0, 60},   {61, 0, 0, 1, 62},   {66, 0, 3, 0, 65}, {66, 0, 3, 1, 67},
        {64, 0, 0, 1, 64},   {64, 0, 0, 0, 64},   {57, 9, 1, 0, 57}, {58, 9, 1, 0, 57},
        {58, 9, 1, 1, 59},   {66, 0, 2, 0, 65},   {66, 0, 7, 0, 65}, // any other scale value is pentatonic
        {127, 0, 0, 1, 127}, {127, 1, 0, 1, 126},                    // nothing above 127: the lower side alone
        {0, 2, 0, 0, 1},                                             // nothing below 0: the upper side alone
        {61, -11, 0, 0, 61}, {61, 13, 0, 0, 61},                     // keys wrap around the octave
    };
    for (const Case& c : cases)
        EXPECT_EQ(snapToScale(c.pitch, c.key, c.scale, c.preferUp), c.expected)
            << c.pitch << " key " << c.key << " scale " << c.scale << " up " << c.preferUp;
}

TEST(Scale, MoveByDegrees)
{
    // A start outside the scale counts from the scale pitch below it: 61 by 0 gives 60, and 61 by
    // 1 gives 62. Steps beyond the range stop at the last scale pitch inside it, so 125 by 3 ends
    // on 127. The two huge step counts must end there too, without overflow.
    struct Case {
        int32_t pitch, steps, key, scale, expected;
    } cases[] = {
        {60, 2, 0, 0, 64},
        {60, -1, 0, 0, 59},
        {61, 1, 0, 0, 62},
        {127, 1, 0, 0, 127},
        {0, -3, 0, 0, 0},
        {60, 0, 0, 0, 60},
        {61, 0, 0, 0, 60},
        {60, 4, 0, 0, 67},
        {60, -4, 0, 0, 53},
        {57, 2, 9, 1, 60},
        {60, 1, 0, 3, 63},
        {125, 3, 0, 0, 127},
        {3, -3, 0, 0, 0},
        {60, 2000000000, 0, 0, 127},
        {60, -2147483647 - 1, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveByDegrees(c.pitch, c.steps, c.key, c.scale), c.expected)
            << c.pitch << " by " << c.steps << " key " << c.key << " scale " << c.scale;
}

namespace {

// Key detection written out as plainly as possible, to hold the fast version to the same sums and ties.
DetectedKey plainDetectKey(const Phrase& phrase)
{
    // Lower than a real score can get, so the first candidate replaces it even when its score is
    // negative.
    double best = -1e30;
    DetectedKey result{0, 1};
    // The scan order decides ties: major before minor, then tonics upward. An empty phrase scores
    // 0 everywhere and so gives tonic 0, major.
    for (int32_t scale : {0, 1}) {
        for (int32_t tonic = 0; tonic < 12; ++tonic) {
            double fit = 0.0;
            double bonus = 0.0;
            for (const PhraseNote& note : phrase.notes) {
                const double w = note.velocity * std::min(note.length, 2.0) / 127.0;
                fit += belongsToScale(note.pitch, tonic, scale) ? w * 1.0 : w * (-1.6);
                // The difference may be negative, but a remainder of 0 still means the same pitch
                // class, because C++ gives 0 for negative multiples of 12 as well.
                if ((note.pitch - tonic) % 12 == 0)
                    bonus += w * 0.12;
            }
            const double score = fit + bonus;
            // Strictly greater, so an equal later candidate never replaces an earlier one.
            if (score > best) {
                best = score;
                result = {tonic, scale};
            }
        }
    }
    return result;
}

} // namespace

TEST(KeyDetection, SuggestedKeys)
{
    using korvane::testing::NoteSpec;
    // C major and A minor share their seven notes, so only the tonic bonus can part them. With
    // equal weights they tie and major wins; an A of twice the length doubles A minor's bonus and
    // gives 9, 1.
    struct Case {
        const char* name;
        Phrase phrase;
        int32_t key, scale;
    } cases[] = {
        {"empty phrase", Phrase{}, 0, 0},
        {"white keys, equal",
         phraseOf({{0, 1, 60}, {1, 1, 62}, {2, 1, 64}, {3, 1, 65}, {4, 1, 67}, {5, 1, 69}, {6, 1, 71}}), 0, 0},
        {"white keys, A twice as long",
         phraseOf({{0, 1, 60}, {1, 1, 62}, {2, 1, 64}, {3, 1, 65}, {4, 1, 67}, {5, 2, 69}, {7, 1, 71}}), 9, 1},
        // An 8-beat A weighs like the 2-beat C, so the tie between C major and A minor stays.
        {"lengths count up to two beats",
         phraseOf({{0, 2, 60}, {2, 1, 62}, {3, 1, 64}, {4, 1, 65}, {5, 1, 67}, {6, 8, 69}, {14, 1, 71}}), 0, 0},
        {"G major scale",
         phraseOf({{0, 1, 67}, {1, 1, 69}, {2, 1, 71}, {3, 1, 72}, {4, 1, 74}, {5, 1, 76}, {6, 1, 78}}), 7, 0},
        {"C minor triad", phraseOf({{0, 2, 48}, {0, 2, 51}, {0, 2, 55}, {2, 2, 60}}), 0, 1},
    };
    for (const Case& c : cases) {
        const DetectedKey key = detectKey(c.phrase);
        EXPECT_EQ(key.key, c.key) << c.name;
        EXPECT_EQ(key.scale, c.scale) << c.name;
    }

    // The white-key tie must hold whatever the common weight.
    for (int32_t velocity : {1, 37, 64, 100, 127})
        for (double length : {0.1, 0.25, 1.0 / 3.0, 1.0, 1.7, 2.0}) {
            Phrase phrase;
            uint32_t id = 0;
            for (int32_t pitch : {60, 62, 64, 65, 67, 69, 71})
                phrase.notes.push_back({id * 2.0, length, pitch, velocity, 0, id, 0}), ++id;
            // Both candidates add the same seven weights and one equal bonus, so rounding in the
            // sums must not tip the answer to A minor.
            const DetectedKey key = detectKey(phrase);
            EXPECT_EQ(key.key, 0) << velocity << " " << length;
            EXPECT_EQ(key.scale, 0) << velocity << " " << length;
        }
}

TEST(KeyDetection, MatchesPlainScoringOnRandomPhrases)
{
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        Phrase phrase;
        const int count = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < count; ++i) {
            // Lengths run from 1/960 to 3.125 beats, so they fall on both sides of the two-beat
            // cap.
            const double length = std::uniform_int_distribution<int>(1, 3000)(random) / 960.0;
            phrase.notes.push_back({0.0, length, std::uniform_int_distribution<int>(0, 127)(random),
                                    std::uniform_int_distribution<int>(1, 127)(random), 0, static_cast<uint32_t>(i),
                                    0});
        }
        const DetectedKey fast = detectKey(phrase);
        const DetectedKey plain = plainDetectKey(phrase);
        EXPECT_EQ(fast.key, plain.key) << "seed " << seed;
        EXPECT_EQ(fast.scale, plain.scale) << "seed " << seed;
    }
}
