#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace korvane {

// Locks restored from a text: ids 0..8191, at most 8192 of them.
constexpr uint32_t kMaxLockId = 8191;
constexpr size_t kMaxLockCount = 8192;

// Every id in ascending order, each followed by one space; empty for no locks.
std::string formatLocksText(const std::set<uint32_t>& lockedIds);
void appendLocksText(std::string& out, const std::set<uint32_t>& lockedIds);

// Reads unsigned numbers until the end or the first token that is not a number; the rest is ignored and
// repeated ids count once. A number above 8191 (negative and overlong ones included), or any number after
// 8192 ids, throws UserError kLocksInvalid.
std::set<uint32_t> parseLocksText(std::string_view text);

// The note number of "lock:N", given the text after the colon: leading white space is skipped and reading
// stops at the first character that is not a digit. Gives nothing when the number can be no note's (a
// negative one, or one beyond 32 bits); throws UserError kNumberInvalid when no number follows.
std::optional<uint32_t> readLockNumber(std::string_view text);

} // namespace korvane
