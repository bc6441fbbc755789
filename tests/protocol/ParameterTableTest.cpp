/*
 * Compares the shared parameter table row by row with a golden list, so a changed symbol, range,
 * default or hint fails under the name of its row.
 */
#include "protocol/ParameterTable.hpp"
#include "ParameterGolden.hpp"

#include <gtest/gtest.h>

using namespace korvane;

// The table the plugin, the editor and the command share is the one hosts are tested against.
TEST(ParameterTable, IsWhatHostsAreTestedAgainst)
{
    const std::vector<korvane::testing::GoldenParameter> golden = korvane::testing::goldenParameters();
    // Fatal on purpose: the loop indexes golden up to kParamCount and would run past the end of a
    // shorter list.
    ASSERT_EQ(golden.size(), static_cast<size_t>(kParamCount));
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ParameterSpec& spec = kParameters[i];
        const korvane::testing::GoldenParameter& row = golden[i];
        SCOPED_TRACE(row.symbol);
        EXPECT_EQ(spec.symbol, row.symbol);
        EXPECT_EQ(spec.name, row.name);
        EXPECT_EQ(spec.unit, row.unit);
        EXPECT_EQ(spec.minimum, row.minimum);
        EXPECT_EQ(spec.maximum, row.maximum);
        EXPECT_EQ(spec.defaultValue, row.defaultValue);
        EXPECT_EQ(spec.hints, row.hints());
        EXPECT_EQ(isOutputParameter(i), row.output);
    }
}
