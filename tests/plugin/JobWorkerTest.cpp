// The job worker on its own, driven through its requests and read through its results, with a host that
// records what the worker reports and can hold a finished recording back.

#include "SampleIdeas.hpp"
#include "TempDir.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/Messages.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"
#include "plugin/JobWorker.hpp"
#include "protocol/ParameterTable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

class FakeHost : public JobWorkerHost {
public:
    FakeHost()
    {
        for (uint32_t i = 0; i < kParamCount; ++i)
            values[i].store(kParameters[i].defaultValue);
    }

    float parameterValue(uint32_t index) const noexcept override { return values[index].load(); }
    void setParameterFromPlugin(uint32_t index, float value) noexcept override { values[index].store(value); }
    void savedStateChanged() noexcept override {}
    // Keeps the worker busy in the conversion until release(), then fails as an empty capture does.
    Phrase takeRecording() override
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        recordingTaken = true;
        gateChanged.notify_all();
        // Bounded, so that a failing test cannot leave the worker's thread stuck here.
        gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return released; });
        throw UserError(kNothingToGenerate);
    }

    bool waitUntilRecordingTaken()
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(10), [this] { return recordingTaken; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        released = true;
        gateChanged.notify_all();
    }

    std::atomic<float> values[kParamCount];

private:
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool recordingTaken = false;
    bool released = false;
};

bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(JobWorker, ImportRunsBeforeAGenerateRequestedWithIt)
{
    TempDir dir;
    const std::string source = dir.file("idea.mid");
    writeBytes(source, buildMidiFile(ideaInAMinor(), kExportEverything));
    FakeHost host;
    JobWorker worker(host);

    // Both requests arrive while the worker converts a recording: the import must land before the generate
    // builds, or the proposals would come from no idea at all.
    worker.finishRecording();
    ASSERT_TRUE(host.waitUntilRecordingTaken());
    EXPECT_TRUE(worker.requestImport(source, StateOrigin::editor));
    worker.requestGenerate();
    EXPECT_EQ(worker.status(), kStatusWorking);
    host.release();

    ASSERT_TRUE(waitFor([&] { return worker.status() == kStatusProposalsReady && worker.requestsTaken(); }))
        << worker.message();
    EXPECT_EQ(worker.message().rfind("Tres propuestas listas.", 0), 0u);
    EXPECT_EQ(worker.idea().notes.size(), 12u);
    EXPECT_EQ(worker.publishedCopy().phrases[0].notes.size(), 12u);
    EXPECT_FALSE(worker.pending());
    // The worker reports what it found in the file to its host.
    const DetectedKey expected = detectKey(worker.idea());
    EXPECT_EQ(host.values[kParamKey].load(), static_cast<float>(expected.key));
    EXPECT_EQ(host.values[kParamScale].load(), static_cast<float>(expected.scale));
    EXPECT_EQ(host.values[kParamTempo].load(), 120.0f);
}
