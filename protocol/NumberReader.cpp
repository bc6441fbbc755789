/*
 * Reads numbers through one shared cursor, position_, so a caller can chain reads and stop at the
 * first failure. The signed and unsigned readers all rest on readInteger, which saturates rather
 * than failing on a large number, and then apply their own range check. The two real readers share
 * one template over std::from_chars. White space is skipped even when the read then fails, so the
 * cursor is left on the token itself.
 */
#include "protocol/NumberReader.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace korvane {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void NumberReader::skipWhiteSpace()
{
    while (position_ < text_.size() && isTextWhiteSpace(text_[position_]))
        ++position_;
}

bool NumberReader::readInteger(Integer& value)
{
    skipWhiteSpace();
    size_t at = position_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
        negative = text_[at] == '-';
        ++at;
    }
    // Nothing is committed yet: the sign was passed with the local index, so a lone "-" or "- 5"
    // fails with position_ still on the sign.
    if (at >= text_.size() || !isDigit(text_[at]))
        return false;
    uint64_t magnitude = 0;
    constexpr uint64_t kMaximum = std::numeric_limits<uint64_t>::max();
    for (; at < text_.size() && isDigit(text_[at]); ++at) {
        const auto digit = static_cast<uint64_t>(text_[at] - '0');
        // The division finds the largest magnitude that can still take this digit without
        // wrapping. For digit 5 that is 1844674407370955161; one more saturates. The loop goes on
        // after that, so the whole token is consumed.
        magnitude = magnitude > (kMaximum - digit) / 10 ? kMaximum : magnitude * 10 + digit;
    }
    position_ = at;
    value.negative = negative;
    value.magnitude = magnitude;
    return true;
}

template <typename Real> bool NumberReader::readReal(Real& value)
{
    skipWhiteSpace();
    size_t at = position_;
    bool negative = false;
    if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
        negative = text_[at] == '-';
        ++at;
    }
    // from_chars would also take "inf" and "nan" and a sign of its own; only a decimal number may follow.
    const bool startsNumber =
        at < text_.size() &&
        (isDigit(text_[at]) || (text_[at] == '.' && at + 1 < text_.size() && isDigit(text_[at + 1])));
    if (!startsNumber)
        return false;
    Real magnitude = 0;
    const char* first = text_.data() + at;
    const auto result = std::from_chars(first, text_.data() + text_.size(), magnitude, std::chars_format::general);
    // Out-of-range input, such as 1e39 for a float, ends here before position_ or value changes.
    if (result.ec != std::errc())
        return false;
    position_ = static_cast<size_t>(result.ptr - text_.data());
    value = negative ? -magnitude : magnitude;
    return true;
}

bool NumberReader::readDouble(double& value)
{
    return readReal(value);
}

bool NumberReader::readFloat(float& value)
{
    return readReal(value);
}

bool NumberReader::readSigned32(int32_t& value)
{
    skipWhiteSpace();
    const size_t start = position_;
    Integer number;
    if (!readInteger(number))
        return false;
    constexpr uint64_t kLargestPositive = std::numeric_limits<int32_t>::max();
    // The negative side reaches one further: -2147483648 is taken, 2147483648 is not. Negation
    // below happens in 64 bits because that magnitude does not fit an int32_t.
    if (number.magnitude > kLargestPositive + (number.negative ? 1 : 0)) {
        position_ = start;
        return false;
    }
    const auto magnitude = static_cast<int64_t>(number.magnitude);
    value = static_cast<int32_t>(number.negative ? -magnitude : magnitude);
    return true;
}

bool NumberReader::readUnsigned32(uint32_t& value)
{
    uint64_t wide = 0;
    skipWhiteSpace();
    const size_t start = position_;
    if (!readUnsigned64(wide))
        return false;
    if (wide > std::numeric_limits<uint32_t>::max()) {
        // readUnsigned64 has already moved past the token, so a value such as 4294967296 needs the
        // cursor put back.
        position_ = start;
        return false;
    }
    value = static_cast<uint32_t>(wide);
    return true;
}

bool NumberReader::readUnsigned64(uint64_t& value)
{
    skipWhiteSpace();
    const size_t start = position_;
    Integer number;
    if (!readInteger(number))
        return false;
    // "-0" is zero; any other negative number has no unsigned value. The saturated
    // magnitude stands for an overflow.
    if ((number.negative && number.magnitude != 0) || number.magnitude == std::numeric_limits<uint64_t>::max()) {
        position_ = start;
        return false;
    }
    value = number.magnitude;
    return true;
}

} // namespace korvane
