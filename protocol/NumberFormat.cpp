#include "protocol/NumberFormat.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

constexpr int kDoubleDigits = 12;
constexpr int kFloatDigits = 6;
constexpr uint64_t kSmallestTwelveDigits = 100000000000ULL;
constexpr uint64_t kBeyondTwelveDigits = 1000000000000ULL;

// Exact in long double and in double alike (5^15 needs 35 bits).
constexpr long double kScales[] = {1e0L, 1e1L, 1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                   1e8L, 1e9L, 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L};

// Upper bounds of the decades that the fixed form covers: 1e-3 for exponent -4 up to 1e12 for exponent 11.
constexpr double kDecadeEnds[] = {1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr int kSmallestFixedExponent = -4;

void appendGeneral(std::string& out, double value, int digits)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    out.append(buffer, result.ptr);
}

// Writes value in the fixed form when its twelve-digit rounding can be found exactly with one scaled product.
// Returns false for the exponent form, non-finite values and products too close to a rounding tie; the
// caller then asks the library, which is exact but several times slower. A phrase of 8192 notes prints
// 16384 such values, nearly all of them through here.
bool appendFixedTwelveDigits(std::string& out, double value)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e12))
        return false;
    int exponent = kSmallestFixedExponent;
    while (magnitude >= kDecadeEnds[exponent - kSmallestFixedExponent])
        ++exponent;

    // One rounding: the product's error is at most half an epsilon of its size.
    const long double scaled = static_cast<long double>(magnitude) * kScales[kDoubleDigits - 1 - exponent];
    const long double whole = std::floor(scaled);
    const long double fraction = scaled - whole;
    const long double tolerance = scaled * std::numeric_limits<long double>::epsilon();
    if (std::fabs(fraction - 0.5L) <= tolerance)
        return false;
    uint64_t digits = static_cast<uint64_t>(whole) + (fraction > 0.5L ? 1 : 0);
    if (digits == kBeyondTwelveDigits) {
        digits = kSmallestTwelveDigits;
        ++exponent;
        if (exponent >= kDoubleDigits)
            return false;
    }
    if (digits < kSmallestTwelveDigits || digits >= kBeyondTwelveDigits)
        return false; // the decade guess was off by one at a boundary

    char text[kDoubleDigits];
    for (int i = kDoubleDigits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + digits % 10);
        digits /= 10;
    }
    int used = kDoubleDigits;
    const int integerDigits = exponent >= 0 ? exponent + 1 : 0;
    while (used > integerDigits && text[used - 1] == '0')
        --used;

    if (std::signbit(value))
        out += '-';
    if (exponent >= 0) {
        out.append(text, static_cast<size_t>(integerDigits));
        if (used > integerDigits) {
            out += '.';
            out.append(text + integerDigits, static_cast<size_t>(used - integerDigits));
        }
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out.append(text, static_cast<size_t>(used));
    }
    return true;
}

} // namespace

void appendDouble(std::string& out, double value)
{
    if (value == 0.0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    if (!appendFixedTwelveDigits(out, value))
        appendGeneral(out, value, kDoubleDigits);
}

void appendFloat(std::string& out, float value)
{
    appendGeneral(out, static_cast<double>(value), kFloatDigits);
}

void appendInteger(std::string& out, int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string formatDouble(double value)
{
    std::string text;
    appendDouble(text, value);
    return text;
}

std::string formatFloat(float value)
{
    std::string text;
    appendFloat(text, value);
    return text;
}

} // namespace korvane
