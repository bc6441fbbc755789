/*
 * Checks the parameter store's two ways of writing a value: set() for the host's own changes, and
 * setAndReport(), which also marks the parameter so that drainReports() hands it on. A table of
 * cases sets values, drains and compares the reports; a threaded test then has two writers and one
 * drainer share a store. The mark belongs to the parameter, not to the single change, so several
 * changes between two drains come out as one report of the latest value.
 */
#include "plugin/ParameterStore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

using Reports = std::vector<std::pair<uint32_t, float>>;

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
        // Values start at 0 apart from the tempo, and the cases lean on that: setting play to 0 is
        // no change, while key going to 3 and back to 0 is two.
        ParameterValues initial{};
        initial[kParamTempo] = 100.0f;
        ParameterStore store(initial);
        for (const auto& [index, value] : c.sets)
            store.set(index, value);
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
    EXPECT_FALSE(store.setAndReport(kParamLevel, -12.0f));
    EXPECT_TRUE(store.setAndReport(kParamLevel, 0.0f));
    // One bit per parameter index. The plain sets and the call that changed nothing left no mark,
    // so this one comes from the last call.
    EXPECT_EQ(store.pendingReports(), uint64_t{1} << kParamLevel);
}

// Two threads report changes of neighbouring parameters while the audio thread drains. Each waits until its
// change has reached the host before making the next, so one drain wakes both and their next marks go into the
// report word together; a mark that one thread's write wiped out of the other's would stall that thread.
TEST(ParameterStore, NoReportIsLostBetweenThreads)
{
    constexpr int kChanges = 5000;
    ParameterStore store(ParameterValues{});
    std::atomic<float> lastReported[kParamCount] = {};
    std::atomic<int> finished{0};
    std::atomic<bool> giveUp{false};
    auto reporter = [&](uint32_t index, int& completed) {
        for (int n = 1; n <= kChanges && !giveUp.load(); ++n) {
            // Values run from 1, so the initial 0 in lastReported cannot pass for a report. Whole
            // numbers up to 5000 are exact as floats, which lets the comparisons below use
            // equality.
            store.setAndReport(index, static_cast<float>(n));
            while (lastReported[index].load() != static_cast<float>(n) && !giveUp.load()) {
            }
            // The wait also ends when the test gives up, so the value is looked at again before
            // the change counts as done.
            if (lastReported[index].load() == static_cast<float>(n))
                completed = n;
        }
        finished.fetch_add(1);
    };
    int completedA = 0;
    int completedB = 0;
    std::thread a(reporter, kParamKey, std::ref(completedA));
    std::thread b(reporter, kParamScale, std::ref(completedB));
    int reportsOfOthers = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (finished.load() < 2) {
        store.drainReports([&](uint32_t index, float value) {
            if (index != kParamKey && index != kParamScale)
                ++reportsOfOthers;
            lastReported[index].store(value);
        });
        // A lost mark would leave its thread waiting and this loop running for good; after 30
        // seconds the counts below fail instead.
        if (std::chrono::steady_clock::now() > deadline)
            giveUp.store(true);
    }
    // The two counters are plain ints written by the threads, so they are read after the joins.
    a.join();
    b.join();
    EXPECT_EQ(completedA, kChanges);
    EXPECT_EQ(completedB, kChanges);
    EXPECT_EQ(reportsOfOthers, 0);
}
