// The job worker on its own, driven through its requests and read through its results, with a host that
// records what the worker reports and can hold a finished recording back, and a clock the test moves.

#include "SampleIdeas.hpp"
#include "TempDir.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/Messages.hpp"
#include "engine/ProposalGenerator.hpp"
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

// The restore rules' time, moved only by the test. Counting its reads shows the worker going round its loop.
class FakeClock {
public:
    RestoreClock clock()
    {
        return [this] {
            reads.fetch_add(1);
            return std::chrono::steady_clock::time_point{} + std::chrono::nanoseconds(nanos.load());
        };
    }
    void advance(std::chrono::nanoseconds by) { nanos.fetch_add(by.count()); }

    std::atomic<uint64_t> reads{0};

private:
    std::atomic<int64_t> nanos{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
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

// Until the worker has looked at its requests at least twice more, so that anything the rules let it do by
// now it has done.
bool waitForWorkerRounds(const FakeClock& clock)
{
    const uint64_t reads = clock.reads.load();
    return waitFor([&] { return clock.reads.load() >= reads + 6; });
}

Phrase idea(uint32_t count)
{
    Phrase phrase;
    phrase.tempo = 110.0;
    for (uint32_t i = 0; i < count; ++i)
        phrase.notes.push_back({i * 0.5, 0.5, 60 + static_cast<int32_t>(i % 5) * 2, 90, 0, i, 0});
    return phrase;
}

// The host's parameter, set the way the plugin sets it: a setting marks the proposals pending.
void setParameter(FakeHost& host, JobWorker& worker, uint32_t index, float value)
{
    host.values[index].store(value);
    if (index < kSettingCount)
        worker.settingsChanged();
}

GenerationSettings settingsOf(const FakeHost& host, const std::set<uint32_t>& locks)
{
    GenerationSettings settings;
    for (uint32_t i = 0; i < kSettingCount; ++i)
        settings.values[i] = host.values[i].load();
    settings.lockedIds = locks;
    return settings;
}

bool ready(const JobWorker& worker)
{
    return worker.status() == kStatusProposalsReady && worker.requestsTaken();
}

void expectSameProposals(const ProposalSet& actual, const ProposalSet& expected)
{
    for (int v = 0; v < kPhraseCount; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(actual.phrases[v].notes, expected.phrases[v].notes);
        EXPECT_EQ(actual.events[v].size(), expected.events[v].size());
    }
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

// LV2 hands "source" over before "notes", with the parameters already set: the restored idea, key, scale
// and tempo stay, whatever the named file holds today.
TEST(JobWorkerRestore, Lv2OrderKeepsTheRestoredIdeaAndKey)
{
    TempDir dir;
    const std::string file = dir.file("idea.mid");
    writeBytes(file, buildMidiFile(idea(3), kExportEverything));
    FakeHost host;
    FakeClock clock;
    JobWorker worker(host, clock.clock());
    host.values[kParamKey].store(5.0f);
    host.values[kParamScale].store(2.0f);
    host.values[kParamTempo].store(133.0f);
    worker.requestImport(file, StateOrigin::hostRestore);
    // A host that takes its time between two states of one restore.
    clock.advance(std::chrono::milliseconds(30));
    worker.restoreNotes(idea(7));
    worker.setLocks({}, StateOrigin::hostRestore);
    // Long after the states stopped arriving, the restored "source" would have been read by now.
    clock.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitFor([&] { return ready(worker); })) << worker.message();
    ASSERT_TRUE(waitForWorkerRounds(clock));
    EXPECT_EQ(worker.idea().notes.size(), 7u);
    EXPECT_EQ(host.values[kParamKey].load(), 5.0f);
    EXPECT_EQ(host.values[kParamScale].load(), 2.0f);
    EXPECT_EQ(host.values[kParamTempo].load(), 133.0f);
    EXPECT_EQ(worker.source(), file);
    EXPECT_EQ(worker.message(), "Proyecto recuperado. Revisa tonalidad y propuesta.");
}

// A restored "source" alone is read once the host's states have stopped arriving, and not before.
TEST(JobWorkerRestore, RestoredSourceIsReadOnceTheStatesStop)
{
    TempDir dir;
    const std::string file = dir.file("idea.mid");
    writeBytes(file, buildMidiFile(idea(5), kExportEverything));
    FakeHost host;
    FakeClock clock;
    JobWorker worker(host, clock.clock());
    worker.requestImport(file, StateOrigin::hostRestore);
    worker.noteState(StateOrigin::hostRestore, false);
    ASSERT_TRUE(waitForWorkerRounds(clock));
    EXPECT_FALSE(worker.requestsTaken());
    EXPECT_TRUE(worker.idea().notes.empty());

    clock.advance(kRestoreQuiet);
    ASSERT_TRUE(waitFor([&] { return worker.status() == kStatusPhraseLoaded && worker.requestsTaken(); }))
        << worker.message();
    EXPECT_EQ(worker.idea().notes.size(), 5u);
}

// Hosts of some formats hand the restored parameters over with the first audio blocks, after the proposals
// were already rebuilt from the defaults: inside the restore window they are followed, after it they leave
// the proposals pending as any change does.
TEST(JobWorkerRestore, ParametersArrivingWithTheFirstBlocks)
{
    struct Case {
        const char* what;
        std::chrono::milliseconds parametersAfter;
        bool followed;
    } cases[] = {
        {"inside the window", std::chrono::milliseconds(300), true},
        {"after the window", kRestoreWindow + std::chrono::milliseconds(1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        FakeClock clock;
        JobWorker worker(host, clock.clock());
        const Phrase restored = idea(10);
        worker.restoreNotes(restored);
        worker.setLocks({1}, StateOrigin::hostRestore);
        ASSERT_TRUE(waitFor([&] { return ready(worker); })) << worker.message();
        // The locks raised a second recover, which may still be settling.
        ASSERT_TRUE(waitForWorkerRounds(clock));
        const ProposalSet fromDefaults = worker.publishedCopy();

        clock.advance(c.parametersAfter);
        // The musician's own choices, as the project saved them.
        const std::pair<uint32_t, float> saved[] = {{kParamKey, 2.0f},   {kParamScale, 2.0f},  {kParamSwing, 33.0f},
                                                    {kParamStyle, 3.0f}, {kParamChords, 1.0f}, {kParamSeed, 42.0f},
                                                    {kParamTempo, 97.0f}};
        for (const auto& [index, value] : saved)
            setParameter(host, worker, index, value);
        const ProposalSet expected = buildProposalSet(restored, settingsOf(host, {1}));
        if (c.followed) {
            // The chords switched on by the restored settings show that the proposals were rebuilt.
            ASSERT_TRUE(waitFor([&] {
                return worker.publishedCopy().phrases[1].notes.size() == expected.phrases[1].notes.size() &&
                       ready(worker);
            }));
            expectSameProposals(worker.publishedCopy(), expected);
            EXPECT_FALSE(worker.pending());
            EXPECT_EQ(worker.message(), "Proyecto recuperado. Revisa tonalidad y propuesta.");
        } else {
            ASSERT_TRUE(waitForWorkerRounds(clock));
            EXPECT_TRUE(worker.requestsTaken());
            expectSameProposals(worker.publishedCopy(), fromDefaults);
            EXPECT_TRUE(worker.pending());
        }
        EXPECT_EQ(worker.status(), kStatusProposalsReady);
    }
}

// A lock range drawn in the editor is the user's change: pending until GENERAR, not a recovered project.
TEST(JobWorkerRestore, EditorLocksStayPending)
{
    FakeHost host;
    FakeClock clock;
    JobWorker worker(host, clock.clock());
    worker.restoreNotes(idea(6));
    ASSERT_TRUE(waitFor([&] { return ready(worker); })) << worker.message();
    worker.requestGenerate();
    ASSERT_TRUE(waitFor([&] { return ready(worker); })) << worker.message();
    const std::string readyMessage = worker.message();
    worker.setLocks({0, 1}, StateOrigin::editor);
    clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitForWorkerRounds(clock));
    ASSERT_TRUE(worker.requestsTaken());
    EXPECT_EQ(worker.message(), readyMessage);
    EXPECT_TRUE(worker.pending());
    EXPECT_EQ(worker.locks(), (std::set<uint32_t>{0, 1}));
}
