/*
 * Pins how lock ids are written and read. Two things end a reading early, with opposite results: a
 * token that is not a number keeps the ids read so far, while a number out of range refuses the
 * whole text with a UserError.
 */
#include "protocol/LocksText.hpp"

#include "engine/UserError.hpp"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

const char* const kLocksFailure = "Bloqueos no validos.";

// Turns acceptance into a string too, so both outcomes can be compared in one EXPECT_EQ.
std::string failureOf(std::string_view text)
{
    try {
        parseLocksText(text);
    } catch (const UserError& error) {
        return error.what();
    }
    return "(accepted)";
}

} // namespace

TEST(LocksText, FormatsAscendingIdsEachFollowedByASpace)
{
    EXPECT_EQ(formatLocksText({12, 3, 7}), "3 7 12 ");
    EXPECT_EQ(formatLocksText({}), "");
}

TEST(LocksText, ReadsNumbersUpToTheFirstOtherToken)
{
    struct Case {
        const char* text;
        std::set<uint32_t> ids;
    } cases[] = {
        {"", {}},
        {"3 7 12 ", {3, 7, 12}},
        {"3 5 x 7", {3, 5}},
        {"7 3 7 3", {3, 7}},
        {"\t4\n 2 ", {2, 4}},
        {"12abc 5", {12}},
        {"+5 0 8191", {0, 5, 8191}},
        // ".5" is the first token that is not a number
        {"1 2.5 9", {1, 2}},
        {"x 8192", {}},
    };
    for (const Case& c : cases) {
        // Catching the refusal here names the failing text and lets the remaining cases run.
        try {
            EXPECT_EQ(parseLocksText(c.text), c.ids) << c.text;
        } catch (const UserError& error) {
            ADD_FAILURE() << c.text << ": refused with " << error.what();
        }
    }
}

TEST(LocksText, RefusesIdsBeyondTheLimit)
{
    // "-1" and the overflowing number count as numbers, so they are refused instead of quietly
    // ending the list.
    for (const char* text : {"8192", "3 5 8192 x", "3 -1", "99999999999999999999999"})
        EXPECT_EQ(failureOf(text), kLocksFailure) << text;
}

TEST(LocksText, HoldsAtMost8192Ids)
{
    std::set<uint32_t> every;
    for (uint32_t id = 0; id <= kMaxLockId; ++id)
        every.insert(id);
    const std::string text = formatLocksText(every);
    EXPECT_EQ(parseLocksText(text), every);
    // Once the set is full, even a repeated id is one number too many.
    EXPECT_EQ(failureOf(text + "0"), kLocksFailure);
    // Reading stops at "end", so the extra 0 is not reached.
    EXPECT_EQ(failureOf(text + "end 0"), "(accepted)");
}
