/*
 * Checks number text in both directions: formatting against fixed strings and the C library's
 * "%.12g", and NumberReader against its token rules. Hand-picked cases pin the edges, then 200000
 * seeded random values compare formatDouble with printf digit for digit. The main reader test
 * depends on order, because a single reader walks through one text and each successful read moves
 * it on.
 */
#include "protocol/NumberFormat.hpp"
#include "protocol/NumberReader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

using namespace korvane;

namespace {

// The C library's own rendering; the tests run in the C locale.
std::string printfTwelveDigits(double value)
{
    // Ample room: the longest twelve-digit form has 19 characters, such as -1.23456789012e-308.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.12g", value);
    return buffer;
}

} // namespace

TEST(NumberFormat, DoublesPrintWithTwelveSignificantDigits)
{
    // Digits count from the first non-zero one, so 1/960 keeps 104166666667 after its zeros. The
    // fixed form holds from 0.0001 up to values that still round below 1e12; outside that range
    // the exponent form takes over, as 0.00001 and 1e12 show.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {100.0, "100"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333333333"},
        {1.0 / 960.0, "0.00104166666667"},
        {0.00001, "1e-05"},
        {0.0, "0"},
        {-2.25, "-2.25"},
        {0.0001, "0.0001"},
        {123456789012.0, "123456789012"},
        {999999999999.0, "999999999999"},
        {999999999999.5, "1e+12"}, // rounding carries into the exponent form
        {0.99999999999999, "1"},
        {511.99999999999994, "512"},
        {1e12, "1e+12"},
        {-1.0 / 3.0, "-0.333333333333"},
        {255.5 + 1.0 / 960.0, "255.501041667"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
}

TEST(NumberFormat, FloatsAndIntegers)
{
    // Floats keep six significant digits, so 1234567 needs seven and turns into 1.23457e+06 while
    // 120 stays plain.
    struct FloatCase {
        float value;
        const char* text;
    } floatCases[] = {
        {1.0f / 3.0f, "0.333333"},   {120.0f, "120"},   {0.0f, "0"}, {1e-5f, "1e-05"},
        {1234567.0f, "1.23457e+06"}, {-0.25f, "-0.25"},
    };
    for (const FloatCase& c : floatCases)
        EXPECT_EQ(formatFloat(c.value), c.text) << c.text;

    // The same string collects all the values, which also shows that the append functions add to
    // the text and do not replace it.
    std::string text;
    for (const int64_t value :
         {int64_t{-5}, int64_t{0}, int64_t{9}, int64_t{10}, int64_t{99}, int64_t{100}, int64_t{-2147483648}}) {
        appendInteger(text, value);
        text += ' ';
    }
    appendUnsigned(text, 4294967295u);
    EXPECT_EQ(text, "-5 0 9 10 99 100 -2147483648 4294967295");
}

// The fast fixed form must agree digit for digit with the C library, ties and decade edges included.
TEST(NumberFormat, DoublesMatchTheCLibraryOverManyValues)
{
    // Fixed, so a run can be repeated; the failure message prints it with the index.
    const unsigned seed = 20240611;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-8, 14);
    std::uniform_int_distribution<uint64_t> twelveDigits(100000000000ULL, 999999999999ULL);
    // Steps of 1/960 up to 491520, which is 512 after the division.
    std::uniform_int_distribution<int> grid(0, 512 * 960);
    std::uniform_int_distribution<int> shift(0, 30);

    for (int i = 0; i < 200000; ++i) {
        double value = 0.0;
        switch (i % 4) {
        case 0: // any magnitude
            value = mantissa(random) * std::pow(10.0, decade(random));
            break;
        case 1: // start and length grid of the engine
            value = grid(random) / 960.0;
            break;
        case 2: // exact halfway cases at the thirteenth digit, scaled by powers of two
            // With shift 0 the value is n + 0.5, a true tie after twelve digits. A larger shift
            // divides exactly, since ldexp changes just the exponent.
            value = std::ldexp(static_cast<double>(twelveDigits(random)) + 0.5, -shift(random));
            break;
        default: // the decade edges
            // i % 3 gives 0, 1 or 2, so the factor is just below one, exactly one or just above
            // it, on both sides of a power of ten.
            value = std::pow(10.0, decade(random)) * (1.0 + (static_cast<int>(i % 3) - 1) * 1e-15);
            break;
        }
        // Five shares no factor with the four-way switch, so negative values turn up in all four
        // kinds.
        if (i % 5 == 0)
            value = -value;
        ASSERT_EQ(formatDouble(value), printfTwelveDigits(value))
            << "value " << printfTwelveDigits(value) << " (" << i << "th, seed " << seed << ")";
    }
}

TEST(NumberReader, TokenRules)
{
    // Reads skip the white space before a token and stop at the first character that cannot belong
    // to it.
    NumberReader reader(" \t60.5 +7 -3e2 .25 5. 1e 12abc");
    int32_t pitch = 0;
    // The integer read takes "60" out of "60.5" and leaves ".5" for the next read.
    ASSERT_TRUE(reader.readSigned32(pitch));
    EXPECT_EQ(pitch, 60);
    // A failed read must not move the reader: the next call still finds ".5" and returns 0.5.
    EXPECT_FALSE(reader.readSigned32(pitch)) << "an integer cannot begin with the fraction";
    double value = 0.0;
    ASSERT_TRUE(reader.readDouble(value));
    EXPECT_EQ(value, 0.5);
    ASSERT_TRUE(reader.readDouble(value));
    EXPECT_EQ(value, 7.0);
    ASSERT_TRUE(reader.readDouble(value));
    EXPECT_EQ(value, -300.0);
    ASSERT_TRUE(reader.readDouble(value));
    EXPECT_EQ(value, 0.25);
    ASSERT_TRUE(reader.readDouble(value));
    EXPECT_EQ(value, 5.0);
    ASSERT_TRUE(reader.readDouble(value)); // "1e" is 1 followed by the start of another token
    EXPECT_EQ(value, 1.0);
    EXPECT_FALSE(reader.readDouble(value));
    EXPECT_EQ(reader.rest(), "e 12abc");

    // Success means that a number starts the text, not that the whole text is one. "0x10"
    // therefore passes as 0 followed by "x10". The tiny 1e-320 is accepted, while 1e999 is out of
    // range and refused.
    struct Case {
        const char* text;
        bool isDouble;
    } doubleCases[] = {
        {"+", false},   {"-", false},   {".", false},     {"+.", false},    {"inf", false},
        {"nan", false}, {"+-1", false}, {"e5", false},    {"1e999", false}, {"0x10", true},
        {"-.5", true},  {"+0", true},   {"1e-320", true},
    };
    for (const Case& c : doubleCases) {
        NumberReader one(c.text);
        EXPECT_EQ(one.readDouble(value), c.isDouble) << c.text;
    }

    // The limits are exact: 4294967295 fits in 32 bits and one more is refused, not wrapped to 0.
    uint32_t id = 0;
    EXPECT_FALSE(NumberReader("-1").readUnsigned32(id));
    EXPECT_FALSE(NumberReader("4294967296").readUnsigned32(id));
    EXPECT_TRUE(NumberReader("4294967295").readUnsigned32(id));
    EXPECT_EQ(id, 4294967295u);
    EXPECT_TRUE(NumberReader("-2147483648").readSigned32(pitch));
    EXPECT_EQ(pitch, INT32_MIN);
    EXPECT_FALSE(NumberReader("2147483648").readSigned32(pitch));
}
