#pragma once

#include <cstdint>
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

} // namespace korvane
