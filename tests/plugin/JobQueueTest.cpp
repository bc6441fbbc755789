// The order in which the worker takes what waits, and what one job serves of another.

#include "plugin/JobQueue.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;

namespace {

// Takes until the queue has nothing to give under this importReady. That need not mean it is
// empty: an import that is not ready also ends the loop and stays waiting.
std::vector<JobKind> drain(JobQueue& queue, bool importReady)
{
    std::vector<JobKind> taken;
    while (std::optional<JobKind> job = queue.take(importReady))
        taken.push_back(*job);
    return taken;
}

} // namespace

TEST(JobQueue, TakesInOrderOnceEach)
{
    using K = JobKind;
    struct Case {
        const char* what;
        std::vector<K> requested;
        bool importReady;
        // In the order taken, not the order requested: the five requests of "everything" give four
        // jobs, because the generate also serves the recover.
        std::vector<K> taken;
        bool leftWaiting;
    } cases[] = {
        {"nothing", {}, true, {}, false},
        {"everything",
         {K::exportFile, K::recover, K::generate, K::import, K::finishRecording},
         true,
         {K::finishRecording, K::import, K::generate, K::exportFile},
         false},
        {"a generate serves a waiting recover", {K::recover, K::generate}, true, {K::generate}, false},
        {"a recover alone", {K::recover, K::exportFile}, true, {K::recover, K::exportFile}, false},
        {"twice the same is once", {K::generate, K::generate}, true, {K::generate}, false},
        {"an import not ready waits", {K::import, K::exportFile}, false, {K::exportFile}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobQueue queue;
        for (K kind : c.requested)
            queue.request(kind);
        // Read before the drain, so that a queue reporting empty with requests waiting fails here.
        EXPECT_EQ(queue.empty(), c.requested.empty());
        EXPECT_EQ(drain(queue, c.importReady), c.taken);
        EXPECT_EQ(!queue.empty(), c.leftWaiting);
        // Draining used up whatever could run, so nothing is ready under the same flag, even with
        // an import left waiting.
        EXPECT_EQ(queue.anyReady(c.importReady), false);
    }
}

TEST(JobQueue, ImportWaitsUntilReadyAndCanBeCancelled)
{
    JobQueue queue;
    queue.request(JobKind::import);
    EXPECT_FALSE(queue.anyReady(false));
    EXPECT_TRUE(queue.anyReady(true));
    EXPECT_TRUE(queue.requested(JobKind::import));
    // Without the cancel, take(true) below would return the import.
    queue.cancel(JobKind::import);
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.take(true).has_value());
}
