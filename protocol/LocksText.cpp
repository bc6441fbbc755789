/*
 * Converts the set of locked note ids to text and back; the set itself supplies the ascending
 * order and drops repeats.
 */
#include "protocol/LocksText.hpp"

#include "engine/UserError.hpp"
#include "protocol/NumberFormat.hpp"
#include "protocol/NumberReader.hpp"

namespace korvane {

void appendLocksText(std::string& out, const std::set<uint32_t>& lockedIds)
{
    for (const uint32_t id : lockedIds) {
        appendUnsigned(out, id);
        out += ' ';
    }
}

std::string formatLocksText(const std::set<uint32_t>& lockedIds)
{
    std::string text;
    appendLocksText(text, lockedIds);
    return text;
}

std::set<uint32_t> parseLocksText(std::string_view text)
{
    std::set<uint32_t> lockedIds;
    NumberReader reader(text);
    NumberReader::Integer number;
    while (reader.readInteger(number)) {
        // "-0" is zero; every other negative number is as invalid as one above the limit.
        const bool negative = number.negative && number.magnitude != 0;
        // "-1" has magnitude 1, so the sign needs its own test. The count is checked before the
        // insert: once 8192 ids are held, even a repeated one throws.
        if (negative || number.magnitude > kMaxLockId || lockedIds.size() >= kMaxLockCount)
            throw UserError(kLocksInvalid);
        lockedIds.insert(static_cast<uint32_t>(number.magnitude));
    }
    return lockedIds;
}

} // namespace korvane
