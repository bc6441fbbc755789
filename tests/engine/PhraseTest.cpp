/*
 * Checks the defaults of a fresh phrase, its end as the latest note end, and its bar length
 * counted in quarter notes.
 */
#include "engine/Phrase.hpp"

#include <gtest/gtest.h>

using namespace korvane;

TEST(Phrase, FreshPhraseDefaults)
{
    const Phrase phrase;
    EXPECT_TRUE(phrase.notes.empty());
    EXPECT_EQ(phrase.tempo, 100.0);
    EXPECT_EQ(phrase.timeSigNumerator, 4);
    EXPECT_EQ(phrase.timeSigDenominator, 4);
    EXPECT_TRUE(phrase.notice.empty());
    EXPECT_EQ(phraseEnd(phrase), 0.0);
}

TEST(Phrase, PhraseEndIsLatestNoteEndWhateverTheOrder)
{
    Phrase phrase;
    phrase.notes = {{3.0, 0.5, 60, 90, 0, 0, 0}, {0.0, 4.25, 62, 90, 0, 1, 0}, {1.0, 1.0, 64, 90, 0, 2, 0}};
    EXPECT_EQ(phraseEnd(phrase), 4.25);
}

TEST(Phrase, BarLengthFromTimeSignature)
{
    // Expected beats are numerator * 4 / denominator, so 7/8 gives 3.5, but never under one beat:
    // 1/16 would give 0.25 and expects 1.0.
    struct Case {
        int numerator, denominator;
        double beats;
    } cases[] = {{4, 4, 4.0}, {3, 4, 3.0}, {6, 8, 3.0},  {1, 8, 1.0},
                 {5, 4, 5.0}, {7, 8, 3.5}, {1, 16, 1.0}, {2, 2, 4.0}};
    for (const Case& c : cases) {
        Phrase phrase;
        phrase.timeSigNumerator = c.numerator;
        phrase.timeSigDenominator = c.denominator;
        EXPECT_EQ(barLength(phrase), c.beats) << c.numerator << "/" << c.denominator;
    }
}
