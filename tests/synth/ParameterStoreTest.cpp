/*
 * Checks how a ParameterStore keeps plain sets apart from changes that must be reported. A plain
 * set changes the value silently; setAndReport also marks the parameter in one 64-bit word when
 * the value differs, and a drain passes each marked index with its current value to a callback and
 * clears the marks. The single-threaded cases compare what one drain delivers with an expected
 * list. The threaded case drains in a loop while two writers run, so marks are set and cleared at
 * the same time.
 */
#include "plugin/ParameterStore.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

using Reports = std::vector<std::pair<uint32_t, float>>;

// Keeps the callbacks in the order they come, so one comparison covers order, index and value. It
// also empties the store: a second call without a new change gives an empty list.
Reports drain(ParameterStore& store)
{
    Reports reports;
    store.drainReports([&](uint32_t index, float value) { reports.emplace_back(index, value); });
    return reports;
}

} // namespace

TEST(ParameterStore, ReportsOnlyTheChangesItIsAskedToReport)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, float>> sets;    // plain sets, the host's own changes
        std::vector<std::pair<uint32_t, float>> reports; // set and report
        Reports drained;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"a plain set is not reported", {{kParamTempo, 90.0f}}, {}, {}},
        {"a change is reported with its value", {}, {{kParamTempo, 90.0f}}, {{kParamTempo, 90.0f}}},
        {"the same value is no change", {}, {{kParamPlay, 0.0f}}, {}},
        {"the same value after a plain set", {{kParamPlay, 1.0f}}, {{kParamPlay, 1.0f}}, {}},
        {"a stop after the host started", {{kParamPlay, 1.0f}}, {{kParamPlay, 0.0f}}, {{kParamPlay, 0.0f}}},
        {"two changes of one parameter: one report, the last value",
         {},
         {{kParamKey, 3.0f}, {kParamKey, 5.0f}},
         {{kParamKey, 5.0f}}},
        {"a change and its undoing are still reported",
         {},
         {{kParamKey, 3.0f}, {kParamKey, 0.0f}},
         {{kParamKey, 0.0f}}},
        {"in index order, the last index included",
         {},
         {{kParamFollow, 1.0f}, {kParamKey, 2.0f}, {kParamRecord, 1.0f}},
         {{kParamKey, 2.0f}, {kParamRecord, 1.0f}, {kParamFollow, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterValues initial{};
        // All values but the tempo start at zero, which is why reporting Play as 0 is no change
        // while Tempo 90 is one.
        initial[kParamTempo] = 100.0f;
        ParameterStore store(initial);
        for (const auto& [index, value] : c.sets)
            store.set(index, value);
        // These run after the plain sets, so each is compared with what the host left: with Play
        // set to 1, reporting 1 gives nothing and reporting 0 gives one report.
        for (const auto& [index, value] : c.reports)
            store.setAndReport(index, value);
        EXPECT_EQ(drain(store), c.drained);
        // A drain takes the reports with it.
        EXPECT_EQ(store.pendingReports(), 0u);
        EXPECT_TRUE(drain(store).empty());
    }
}

TEST(ParameterStore, SetAnswersWithWhatItReplaced)
{
    ParameterValues initial{};
    initial[kParamLevel] = -6.0f;
    ParameterStore store(initial);
    EXPECT_EQ(store.value(kParamLevel), -6.0f);
    EXPECT_EQ(store.set(kParamLevel, -12.0f), -6.0f);
    EXPECT_EQ(store.set(kParamLevel, -12.0f), -12.0f);
    // Level already holds -12 from the plain set, so nothing is marked; the move to 0 then sets
    // its bit alone.
    EXPECT_FALSE(store.setAndReport(kParamLevel, -12.0f));
    EXPECT_TRUE(store.setAndReport(kParamLevel, 0.0f));
    EXPECT_EQ(store.pendingReports(), uint64_t{1} << kParamLevel);
}

// Two threads report changes of their own parameters while the audio thread drains: every parameter's last
// change reaches the host with its last value, whichever drain takes it.
TEST(ParameterStore, NoReportIsLostBetweenThreads)
{
    constexpr int kChanges = 20000;
    ParameterStore store(ParameterValues{});
    std::atomic<int> running{2};
    float lastSeen[kParamCount] = {};
    int reportsOf[kParamCount] = {};
    auto take = [&](uint32_t index, float value) {
        // Each thread counts upward, so a report never goes back to an older value.
        EXPECT_GE(value, lastSeen[index]) << "parameter " << index;
        lastSeen[index] = value;
        ++reportsOf[index];
    };
    auto reporter = [&](uint32_t first, uint32_t second) {
        for (int n = 1; n <= kChanges; ++n) {
            store.setAndReport(first, static_cast<float>(n));
            store.setAndReport(second, static_cast<float>(n));
        }
        running.fetch_sub(1);
    };
    // Neighbouring bits of the one report word, written by both threads in turn.
    std::thread a(reporter, kParamKey, kParamScale);
    std::thread b(reporter, kParamCorrect, kParamFollow);
    while (running.load() > 0)
        store.drainReports(take);
    a.join();
    b.join();
    // The counter can reach zero after the loop's last drain has passed a bit by, so changes may
    // still be pending once both threads have joined.
    store.drainReports(take);

    for (uint32_t index : {kParamKey, kParamScale, kParamCorrect, kParamFollow}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(lastSeen[index], static_cast<float>(kChanges));
        // A drain can merge many of the 20000 changes into one report, so no more than one report
        // per parameter is certain.
        EXPECT_GE(reportsOf[index], 1);
    }
    EXPECT_EQ(reportsOf[kParamTempo], 0);
}
