/*
 * Compares stableOrderByTime with std::stable_sort on seeded random times. Both give a list of
 * indices rather than sorted times, so two equal times in the wrong order show up as a difference.
 */
#include "engine/TimeOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

using namespace korvane;

// The radix order must be exactly the stable sort's: ties in input order, -0.0 equal to 0.0, negatives first.
TEST(TimeOrder, SameAsStableSort)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        // Seeds below 50 give at most 40 times, zero included; the last eleven may give up to
        // 5000, so long inputs are covered too.
        const size_t count = std::uniform_int_distribution<size_t>(0, seed < 50 ? 40 : 5000)(random);
        std::vector<double> times(count);
        for (double& time : times) {
            switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0:
                time = std::uniform_int_distribution<int>(0, 8)(random) * 0.5; // many ties
                break;
            case 1:
                time = -0.0;
                break;
            case 2:
                time = -std::uniform_real_distribution<double>(0.0, 3.0)(random);
                break;
            case 3:
                // Tiny but distinct positive times: they must sort after both zeros and among
                // themselves, not count as ties.
                time = std::uniform_real_distribution<double>(1e-300, 1e-290)(random);
                break;
            default:
                time = std::uniform_real_distribution<double>(0.0, 600.0)(random);
                break;
            }
        }
        std::vector<uint32_t> expected(count);
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(),
                         [&times](uint32_t a, uint32_t b) { return times[a] < times[b]; });
        EXPECT_EQ(stableOrderByTime(count, [&times](size_t i) { return times[i]; }), expected) << "seed " << seed;
    }
}
