/*
 * Exercises the saved text of a phrase: a header with tempo, time signature and note count, then
 * seven numbers for each note. Tables of accepted and refused texts fix the grammar and its
 * limits, and seeded random phrases go through formatting and parsing and back. Refusals arrive as
 * UserError, whose message tells a bad header from a bad note. Doubles are saved with twelve
 * digits, so expected values are rounded the same way before an exact comparison. The locale test
 * changes process-wide state and puts it back before it checks anything.
 */
#include "protocol/PhraseText.hpp"

#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace korvane;

namespace {

// Notes are given in the order of a text line: start, length, pitch, velocity, channel, id, chord
// mark. The notice keeps its default, since the text does not carry it.
Phrase phraseOf(double tempo, int32_t numerator, int32_t denominator, std::vector<PhraseNote> notes)
{
    Phrase phrase;
    phrase.tempo = tempo;
    phrase.timeSigNumerator = numerator;
    phrase.timeSigDenominator = denominator;
    phrase.notes = std::move(notes);
    return phrase;
}

// Turns the outcome into a string, so accepted and refused texts can be compared in one way.
// Exceptions other than UserError pass through and fail the test.
std::string failureOf(std::string_view text)
{
    try {
        parsePhraseText(text);
    } catch (const UserError& error) {
        return error.what();
    }
    return "(accepted)";
}

// Doubles are compared exactly, so the expected phrase must already hold values that survive
// twelve digits. The notice must be empty because a parsed phrase has none to restore.
void expectSamePhrase(const Phrase& actual, const Phrase& expected, const std::string& context)
{
    EXPECT_EQ(actual.tempo, expected.tempo) << context;
    EXPECT_EQ(actual.timeSigNumerator, expected.timeSigNumerator) << context;
    EXPECT_EQ(actual.timeSigDenominator, expected.timeSigDenominator) << context;
    EXPECT_EQ(actual.notes, expected.notes) << context;
    EXPECT_TRUE(actual.notice.empty()) << context;
}

// A double as it comes back from twelve significant digits, through the C library in the C locale.
double roundedToTwelveDigits(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return std::strtod(buffer, nullptr);
}

// The note count belongs to the header, so a count out of range gives the first message and a
// missing or bad note field the second.
const char* const kHeaderFailure = "Estado MIDI no valido.";
const char* const kNoteFailure = "Nota de estado no valida.";

} // namespace

TEST(PhraseText, FormatsHeaderAndOneLinePerNote)
{
    const Phrase one = phraseOf(100.0, 4, 4, {{0.0, 0.5, 60, 90, 0, 0, 0}});
    EXPECT_EQ(formatPhraseText(one), "100 4 4 1\n0 0.5 60 90 0 0 0\n");

    // The second note starts earlier than the first, yet is written after it: formatting keeps the
    // given order and does not sort.
    const Phrase two = phraseOf(97.5, 6, 8, {{1.0 / 3.0, 0.25, 64, 127, 15, 10001, 1}, {0.0, 2.0, 0, 1, 3, 7, 0}});
    EXPECT_EQ(formatPhraseText(two), "97.5 6 8 2\n0.333333333333 0.25 64 127 15 10001 1\n0 2 0 1 3 7 0\n");
    EXPECT_EQ(formatPhraseText(Phrase()), "100 4 4 0\n");
}

TEST(PhraseText, AcceptedTexts)
{
    const Phrase basic = phraseOf(100.0, 4, 4, {{0.0, 0.5, 60, 90, 0, 0, 0}});
    // Both limit rows end exactly at beat 512 (0 + 512 and 511.5 + 0.5), which is still allowed.
    // In the "0x7" row the last field reads as 0 and the rest is left alone.
    struct Case {
        const char* text;
        Phrase expected;
    } cases[] = {
        {"100 4 4 1\n0 0.5 60 90 0 0 0\n", basic},
        // only tokens count: any white space, no final line feed, explicit plus signs, a leading point
        {"  +100\t4\n\n4 1 0 +.5\r\n60 90 0 0 0", basic},
        {"1e2 4 4 1 0e0 5E-1 60 90 -0 0 0", basic},
        // whatever follows the last note is ignored, even a number glued to it
        {"100 4 4 1 0 0.5 60 90 0 0 0x7 more 1 2 3", basic},
        {"100 4 4 0 0 0.5 60 90 0 0 0", phraseOf(100.0, 4, 4, {})},
        // the limits themselves
        {"30 32 32 1 0 512 0 1 15 65535 1", phraseOf(30.0, 32, 32, {{0.0, 512.0, 0, 1, 15, 65535, 1}})},
        {"240 1 1 1 511.5 0.5 127 127 9 0 0", phraseOf(240.0, 1, 1, {{511.5, 0.5, 127, 127, 9, 0, 0}})},
        // notes keep their order and ids
        {"90 3 4 2\n3 1 64 80 1 9 0\n1 1 60 80 1 7 0\n",
         phraseOf(90.0, 3, 4, {{3.0, 1.0, 64, 80, 1, 9, 0}, {1.0, 1.0, 60, 80, 1, 7, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Catching here lets the remaining rows run after one is refused.
        try {
            expectSamePhrase(parsePhraseText(c.text), c.expected, c.text);
        } catch (const UserError& error) {
            ADD_FAILURE() << "refused with " << error.what();
        }
    }
}

TEST(PhraseText, RefusedTexts)
{
    // Several rows sit one step past a limit, such as 8193 notes or a note ending at 500 + 12.5 =
    // 512.5. The huge count is 2^64 and the id 4294967296 is 2^32: both would become 0 if they
    // wrapped, so they must be refused as out of range. Denominators have to be powers of two up
    // to 32, which rules out 3, 64 and 0.
    struct Case {
        const char* text;
        const char* failure;
    } cases[] = {
        {"", kHeaderFailure},
        {"100 4 4", kHeaderFailure},
        {"29.9 4 4 0", kHeaderFailure},
        {"240.5 4 4 0", kHeaderFailure},
        {"inf 4 4 0", kHeaderFailure},
        {"nan 4 4 0", kHeaderFailure},
        {"1e999 4 4 0", kHeaderFailure},
        {"+ 100 4 4 0", kHeaderFailure},
        {"100 0 4 0", kHeaderFailure},
        {"100 33 4 0", kHeaderFailure},
        {"100 4 3 0", kHeaderFailure},
        {"100 4 64 0", kHeaderFailure},
        {"100 4 0 0", kHeaderFailure},
        {"100 4.5 4 0", kHeaderFailure}, // the denominator read meets ".5"
        {"100 4 4 8193", kHeaderFailure},
        {"100 4 4 -1", kHeaderFailure},
        {"100 4 4 18446744073709551616", kHeaderFailure},
        {"100 4 4 2\n0 1 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60.5 90 0 0 0\n", kNoteFailure}, // the pitch reads 60 and the velocity read meets ".5"
        {"100 4 4 1\n0 1 60 90 0 0\n", kNoteFailure},
        {"100 4 4 1\n-0.5 1 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 0 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 -1 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n500 12.5 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1e 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 inf 60 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 128 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 -1 90 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 0 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 128 0 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 16 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 -1 0 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 0 65536 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 0 -1 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 0 4294967296 0\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 0 0 2\n", kNoteFailure},
        {"100 4 4 1\n0 1 60 90 0 0 -1\n", kNoteFailure},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.text), c.failure) << c.text;
}

TEST(PhraseText, SizeLimitCountsBytes)
{
    const std::string text = "100 4 4 1\n0 0.5 60 90 0 0 0\n";
    // Spaces after the last note mean nothing to the parser but still count as bytes, so this text
    // is exactly as long as allowed. One more space gives the size message, not a header or note
    // failure.
    std::string padded = text + std::string(kMaxStateTextBytes - text.size(), ' ');
    EXPECT_EQ(failureOf(padded), "(accepted)");
    padded += ' ';
    EXPECT_EQ(failureOf(padded), "Estado demasiado grande.");
}

TEST(PhraseText, LargestPhraseRoundTrips)
{
    Phrase phrase;
    // The last note starts at 8191/16 = 511.9375 and ends exactly at 512. Sixteenths fit in twelve
    // digits, so the phrase itself can serve as the expected result without rounding.
    for (uint32_t i = 0; i < kMaxStateNotes; ++i)
        phrase.notes.push_back({i / 16.0, 1.0 / 16.0, 36 + static_cast<int32_t>(i % 60), 100, 0, i, 0});
    const std::string text = formatPhraseText(phrase);
    // A phrase with the full number of notes has to stay below the byte limit, or it could be
    // saved but not restored.
    EXPECT_LT(text.size(), kMaxStateTextBytes);
    expectSamePhrase(parsePhraseText(text), phrase, "8192 notes");
}

// Saving rounds to twelve digits; a restored phrase must survive its own next save, even when a note
// written with more digits ends right at beat 512.
TEST(PhraseText, NoteAtTheLastBeatSurvivesSaving)
{
    // The start rounds up to 0.100000000001 and the length to 511.9, so the sum grows from 512 to
    // 512.000000000001.
    const double start = 0.1000000000006;
    const double length = 511.8999999999994;
    // Both conditions are needed for the refusal below to mean anything: the note fits as written
    // and no longer fits once rounded.
    ASSERT_LE(start + length, kMaxStateBeat);
    ASSERT_GT(roundedToTwelveDigits(start) + roundedToTwelveDigits(length), kMaxStateBeat);
    EXPECT_EQ(failureOf("100 4 4 1 0.1000000000006 511.8999999999994 60 90 0 0 0"), kNoteFailure);

    // Here the start rounds down to 0.1 and the length up to 511.9. They end at 512 again, so the
    // note is accepted and its saved form can be read back.
    const Phrase kept = parsePhraseText("100 4 4 1 0.1000000000004 511.8999999999996 60 90 0 0 0");
    EXPECT_EQ(formatPhraseText(kept), "100 4 4 1\n0.1 511.9 60 90 0 0 0\n");
    EXPECT_EQ(parsePhraseText(formatPhraseText(kept)).notes.size(), 1u);
}

TEST(PhraseText, RoundTripKeepsEverythingButDigitsBeyondTwelve)
{
    std::uniform_real_distribution<double> anyTempo(30.0, 240.0);
    std::uniform_int_distribution<int> noteCount(0, 200);
    std::uniform_int_distribution<int> numerator(1, 32);
    std::uniform_int_distribution<int> denominatorShift(0, 5);
    // Starts reach 256 and lengths stay within 16, so no random note comes near the limit of 512
    // and a refusal is a real failure.
    std::uniform_real_distribution<double> anyStart(0.0, 256.0);
    std::uniform_real_distribution<double> anyLength(1e-6, 16.0);
    std::uniform_int_distribution<int> gridStep(0, 256 * 960);
    std::uniform_int_distribution<int> pitch(0, 127), velocity(1, 127), channel(0, 15), chord(0, 1);
    std::uniform_int_distribution<uint32_t> id(0, 65535);

    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        Phrase phrase;
        phrase.tempo = seed % 3 == 0 ? 120.0 : anyTempo(random);
        phrase.timeSigNumerator = numerator(random);
        phrase.timeSigDenominator = 1 << denominatorShift(random);
        // Set so that the comparison proves the notice is left out of the text: the restored
        // phrase must come back without it.
        phrase.notice = "Mapa de tempo reducido al primer tempo. ";
        const int count = noteCount(random);
        for (int i = 0; i < count; ++i) {
            const bool onGrid = random() % 2 == 0;
            // Braced values are evaluated from left to right, so the random draws happen in a
            // fixed order. On the grid the length is 1 to 3840 steps of 1/960, at most 4 beats;
            // the added 1 avoids a zero length, which the parser refuses.
            phrase.notes.push_back({onGrid ? gridStep(random) / 960.0 : anyStart(random),
                                    onGrid ? (gridStep(random) % 3840 + 1) / 960.0 : anyLength(random), pitch(random),
                                    velocity(random), channel(random), id(random),
                                    static_cast<uint32_t>(chord(random))});
        }

        // Tempo, start and length are the doubles in the text and lose digits beyond twelve; the
        // integers must come back unchanged.
        Phrase expected = phrase;
        expected.tempo = roundedToTwelveDigits(phrase.tempo);
        for (PhraseNote& note : expected.notes) {
            note.start = roundedToTwelveDigits(note.start);
            note.length = roundedToTwelveDigits(note.length);
        }
        const std::string context = "seed " + std::to_string(seed);
        try {
            const Phrase restored = parsePhraseText(formatPhraseText(phrase));
            expectSamePhrase(restored, expected, context);
            // Saving a restored phrase must give the same text again, so repeated saves do not
            // drift.
            EXPECT_EQ(formatPhraseText(restored), formatPhraseText(phrase)) << context;
        } catch (const UserError& error) {
            ADD_FAILURE() << context << ": refused with " << error.what();
        }
    }
}

// A host may switch the process to a locale whose decimal point is a comma; saved texts must not follow it.
TEST(PhraseText, IgnoresACommaDecimalLocale)
{
    // Tempo, start and length all have a fraction, so a decimal comma would show in each. The
    // reference text is made before the locale changes.
    const Phrase phrase = phraseOf(97.5, 4, 4, {{0.25, 1.0 / 3.0, 60, 90, 0, 0, 0}});
    const std::string text = formatPhraseText(phrase);

    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "es_ES.UTF-8",
                                        "ru_RU.UTF-8", "de_DE",      "fr_FR"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        // setlocale returns null and changes nothing when the locale is not installed. The decimal
        // point is checked too, as the name alone does not prove that it is a comma.
        if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        // A locale that was tried without giving a comma may still be active, and the skip leaves
        // the test at once, so "C" is restored first.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a comma decimal point is installed";
    }

    const std::string textThere = formatPhraseText(phrase);
    Phrase parsedThere;
    std::string failure;
    // The failure is kept for later, so a refusal cannot leave the test while the comma locale is
    // still set.
    try {
        parsedThere = parsePhraseText(text);
    } catch (const UserError& error) {
        failure = error.what();
    }
    // Restored before the checks: the other tests use snprintf and strtod, which follow the locale
    // of the process.
    std::setlocale(LC_ALL, "C");

    EXPECT_EQ(textThere, text) << chosen;
    EXPECT_EQ(failure, "") << chosen;
    expectSamePhrase(parsedThere, parsePhraseText(text), chosen);
}
