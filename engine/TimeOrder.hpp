#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvane {

// Maps a time to an unsigned key of the same order. -0.0 counts as 0.0; a NaN, which no phrase should hold,
// goes after every number, where a comparison sort would have no defined place for it at all.
inline uint64_t timeOrderKey(double time)
{
    if (time != time)
        return UINT64_MAX;
    const double normalized = time + 0.0; // turns -0.0 into 0.0
    uint64_t bits = 0;
    std::memcpy(&bits, &normalized, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
}

// The indexes 0..count-1 ordered by timeOf(index), equal times keeping index order: the permutation of a stable
// sort by time, found with a radix sort of the times' bit patterns.
template <class TimeOf> std::vector<uint32_t> stableOrderByTime(size_t count, TimeOf timeOf)
{
    constexpr int kDigitBits = 11;
    constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
    constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;

    std::vector<uint32_t> order(count);
    std::vector<uint64_t> keys(count);
    std::array<std::array<uint32_t, kDigitMask + 1>, kDigits> histograms{};
    for (size_t i = 0; i < count; ++i) {
        order[i] = static_cast<uint32_t>(i);
        keys[i] = timeOrderKey(timeOf(i));
        for (int digit = 0; digit < kDigits; ++digit)
            ++histograms[digit][(keys[i] >> (digit * kDigitBits)) & kDigitMask];
    }
    if (count < 2)
        return order;

    // Least significant digit first; every pass is stable, so equal times keep index order throughout.
    std::vector<uint32_t> scratchOrder(count);
    std::vector<uint64_t> scratchKeys(count);
    for (int digit = 0; digit < kDigits; ++digit) {
        const int shift = digit * kDigitBits;
        std::array<uint32_t, kDigitMask + 1>& histogram = histograms[digit];
        if (histogram[(keys[0] >> shift) & kDigitMask] == count)
            continue; // every time has this digit in common
        uint32_t offset = 0;
        for (uint32_t& bucket : histogram) {
            const uint32_t size = bucket;
            bucket = offset;
            offset += size;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint32_t slot = histogram[(keys[i] >> shift) & kDigitMask]++;
            scratchOrder[slot] = order[i];
            scratchKeys[slot] = keys[i];
        }
        order.swap(scratchOrder);
        keys.swap(scratchKeys);
    }
    return order;
}

} // namespace korvane
