#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

// Reads white-space separated numbers from a protocol text, independent of the C locale.
// Every token is preceded by any amount of white space. A number ends at the first character that cannot
// continue it and the next read starts there, so "60.5" read as an integer gives 60 and leaves ".5".
// A failed read leaves the position where the token was expected.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : text_(text) {}

    // Optional sign and decimal digits. Magnitudes beyond 64 bits saturate, so they still compare as too large.
    struct Integer {
        bool negative = false;
        uint64_t magnitude = 0;
    };
    bool readInteger(Integer& value);

    // Optional sign, decimal digits with an optional fraction (".5" and "5." included) and an optional
    // exponent. Infinities, NaN and values beyond the type's range are not numbers here.
    bool readDouble(double& value);
    bool readFloat(float& value);

    // Integer tokens that fit the type; for the unsigned ones a negative value is a failed read.
    bool readSigned32(int32_t& value);
    bool readUnsigned32(uint32_t& value);
    bool readUnsigned64(uint64_t& value);

    size_t position() const { return position_; }
    std::string_view rest() const { return text_.substr(position_); }

private:
    void skipWhiteSpace();
    template <typename Real> bool readReal(Real& value);

    std::string_view text_;
    size_t position_ = 0;
};

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isTextWhiteSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace korvane
