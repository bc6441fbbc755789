#include "protocol/NumberFormat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace korvane {

namespace {

constexpr int kDoubleDigits = 12;
constexpr int kFloatDigits = 6;
constexpr uint64_t kSmallestTwelveDigits = 100000000000ULL;
constexpr uint64_t kBeyondTwelveDigits = 1000000000000ULL;

char* writeGeneral(char* out, double value, int digits)
{
    return std::to_chars(out, out + kNumberTextCapacity, value, std::chars_format::general, digits).ptr;
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

#if defined(__SIZEOF_INT128__)

constexpr uint64_t kPowersOfFive[] = {1ULL,           5ULL,           25ULL,        125ULL,        625ULL,
                                      3125ULL,        15625ULL,       78125ULL,     390625ULL,     1953125ULL,
                                      9765625ULL,     48828125ULL,    244140625ULL, 1220703125ULL, 6103515625ULL,
                                      30517578125ULL, 152587890625ULL};
constexpr int kLargestScale = 16;
constexpr int kFirstDecade = -5;
constexpr double kDecadeStarts[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3, 1e4,
                                    1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13};
constexpr int kSmallestFixedExponent = -4;

// mantissa * 5^scale / 2^shift rounded to an integer, half to even like the C library, exactly in 128 bits.
uint64_t roundedQuotient(uint64_t mantissa, int scale, int shift)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * kPowersOfFive[scale];
    const unsigned __int128 one = 1;
    uint64_t digits = static_cast<uint64_t>(product >> shift);
    const unsigned __int128 remainder = product & ((one << shift) - 1);
    const unsigned __int128 half = one << (shift - 1);
    if (remainder > half || (remainder == half && (digits & 1) != 0))
        ++digits;
    return digits;
}

// value < 10^6, as six digits with leading zeros.
void writeSixDigits(char* text, uint32_t value)
{
    for (int pair = 2; pair >= 0; --pair) {
        const uint32_t twoDigits = value % 100;
        value /= 100;
        text[2 * pair] = kDigitPairs[2 * twoDigits];
        text[2 * pair + 1] = kDigitPairs[2 * twoDigits + 1];
    }
}

// Writes value in the fixed form, exactly as printf's "%.12g" would. Returns null for the exponent form,
// which the library writes instead. A phrase of 8192 notes prints 16384 values, nearly all of them here,
// several times faster than the library's general routine.
char* writeFixedTwelveDigits(char* out, double value)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e12))
        return nullptr;
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int biasedExponent = static_cast<int>(bits >> 52); // a normal number: the range excludes subnormals
    const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int binaryExponent = biasedExponent - 1075; // magnitude = mantissa * 2^binaryExponent

    // The decade from the binary exponent (log10(2) ~ 1233 / 4096, floored) and one comparison. Near a
    // negative power of ten the double bound may be off by one; the digit count corrects that, and also the
    // carry of rounding to 10^12, after which the next exponent gives exactly 10^11.
    const int binaryMagnitude = biasedExponent - 1023;
    int exponent = (binaryMagnitude * 1233 - (binaryMagnitude < 0 ? 4095 : 0)) / 4096;
    if (magnitude >= kDecadeStarts[exponent + 1 - kFirstDecade])
        ++exponent;
    uint64_t digits = 0;
    for (int attempt = 0;; ++attempt) {
        // magnitude * 10^scale = mantissa * 5^scale / 2^shift; in this range the shift lies within 12..53.
        const int scale = kDoubleDigits - 1 - exponent;
        const int shift = -(binaryExponent + scale);
        if (attempt == 3 || scale < 0 || scale > kLargestScale || shift < 1 || shift > 64)
            return nullptr;
        digits = roundedQuotient(mantissa, scale, shift);
        if (digits >= kBeyondTwelveDigits)
            ++exponent;
        else if (digits < kSmallestTwelveDigits)
            --exponent;
        else
            break;
    }
    if (exponent < kSmallestFixedExponent || exponent >= kDoubleDigits)
        return nullptr;

    // The digits are written where they end up and only read back byte by byte: copying them from a
    // scratch buffer with wider loads stalled on store forwarding and cost more than the arithmetic.
    const auto high = static_cast<uint32_t>(digits / 1000000);
    const auto low = static_cast<uint32_t>(digits % 1000000);
    if (std::signbit(value))
        *out++ = '-';
    if (exponent >= 0) {
        // Digits at out[1..12], then the integer part moves one left to make room for the point.
        const int integerDigits = exponent + 1;
        writeSixDigits(out + 1, high);
        writeSixDigits(out + 7, low);
        for (int i = 0; i < integerDigits; ++i)
            out[i] = out[i + 1];
        int last = kDoubleDigits;
        while (last > integerDigits && out[last] == '0')
            --last;
        if (last == integerDigits)
            return out + integerDigits;
        out[integerDigits] = '.';
        return out + last + 1;
    }
    const int leadingZeros = -exponent - 1;
    std::memcpy(out, "0.000", 5);
    char* const first = out + 2 + leadingZeros;
    writeSixDigits(first, high);
    writeSixDigits(first + 6, low);
    int used = kDoubleDigits;
    while (first[used - 1] == '0') // the first digit is not zero
        --used;
    return first + used;
}

#else

char* writeFixedTwelveDigits(char*, double)
{
    return nullptr;
}

#endif

} // namespace

char* writeDouble(char* out, double value)
{
    if (value == 0.0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (char* end = writeFixedTwelveDigits(out, value))
        return end;
    return writeGeneral(out, value, kDoubleDigits);
}

char* writeFloat(char* out, float value)
{
    return writeGeneral(out, static_cast<double>(value), kFloatDigits);
}

char* writeUnsigned(char* out, uint64_t value)
{
    // Pitches, velocities, channels and chord flags: most numbers of a notes text are below 100.
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        out[0] = kDigitPairs[2 * value];
        out[1] = kDigitPairs[2 * value + 1];
        return out + 2;
    }
    return std::to_chars(out, out + kNumberTextCapacity, value).ptr;
}

char* writeInteger(char* out, int64_t value)
{
    if (value >= 0)
        return writeUnsigned(out, static_cast<uint64_t>(value));
    return std::to_chars(out, out + kNumberTextCapacity, value).ptr;
}

void appendDouble(std::string& out, double value)
{
    char buffer[kNumberTextCapacity];
    out.append(buffer, writeDouble(buffer, value));
}

void appendFloat(std::string& out, float value)
{
    char buffer[kNumberTextCapacity];
    out.append(buffer, writeFloat(buffer, value));
}

void appendInteger(std::string& out, int64_t value)
{
    char buffer[kNumberTextCapacity];
    out.append(buffer, writeInteger(buffer, value));
}

void appendUnsigned(std::string& out, uint64_t value)
{
    char buffer[kNumberTextCapacity];
    out.append(buffer, writeUnsigned(buffer, value));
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
