// The lock-free hand-over of proposal sets between the worker (writer) and the audio thread (reader). Under
// ThreadSanitizer and AddressSanitizer the concurrent case also shows every read of a freed or rebuilt set.

#include "plugin/ProposalExchange.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace korvane;

namespace {

// Every field of a set carries the same stamp, so a reader that sees two stamps in one set saw it being
// rebuilt.
void stamp(ProposalSet& set, int32_t value)
{
    for (size_t i = 0; i < set.phrases.size(); ++i) {
        set.phrases[i].tempo = value;
        set.phrases[i].notes.assign(static_cast<size_t>(1 + value % 5), PhraseNote{0.0, 1.0, value, 90, 0, 0, 0});
        set.lengthBeats[i] = value;
    }
}

// The stamp of a whole set, or -1 when its fields disagree.
int32_t readStamp(const ProposalSet& set)
{
    const int32_t value = static_cast<int32_t>(set.lengthBeats[0]);
    for (size_t i = 0; i < set.phrases.size(); ++i) {
        if (set.phrases[i].tempo != value || set.lengthBeats[i] != value ||
            set.phrases[i].notes.size() != static_cast<size_t>(1 + value % 5))
            return -1;
        for (const PhraseNote& note : set.phrases[i].notes) {
            if (note.pitch != value)
                return -1;
        }
    }
    return value;
}

void publishStamped(ProposalExchange& exchange, int32_t value)
{
    std::unique_ptr<ProposalSet> set = exchange.takeSpare();
    stamp(*set, value);
    exchange.publishProposals(set.release());
}

} // namespace

TEST(ProposalExchange, ASetBeingReadIsNeitherFreedNorBuiltInto)
{
    ProposalExchange exchange;
    uint64_t sequence = 0;
    EXPECT_EQ(exchange.acquireProposals(sequence), nullptr);
    exchange.releaseProposals();

    publishStamped(exchange, 1);
    const ProposalSet* read = exchange.acquireProposals(sequence);
    ASSERT_NE(read, nullptr);
    const uint64_t firstSequence = sequence;

    // While the reader holds set 1, two publications retire it and the set after it: the writer builds in
    // other memory and set 1 keeps its contents.
    publishStamped(exchange, 2);
    std::unique_ptr<ProposalSet> spare = exchange.takeSpare();
    EXPECT_NE(spare.get(), read);
    stamp(*spare, 3);
    exchange.publishProposals(spare.release());
    EXPECT_EQ(readStamp(*read), 1);
    exchange.releaseProposals();

    // Let go, set 1 becomes the memory of a later set: same address, new sequence.
    publishStamped(exchange, 4);
    std::unique_ptr<ProposalSet> reused = exchange.takeSpare();
    EXPECT_EQ(reused.get(), read);
    stamp(*reused, 5);
    exchange.publishProposals(reused.release());
    const ProposalSet* now = exchange.acquireProposals(sequence);
    EXPECT_EQ(now, exchange.published());
    EXPECT_EQ(readStamp(*now), 5);
    EXPECT_NE(sequence, firstSequence);
    exchange.releaseProposals();
}

TEST(ProposalExchange, ReaderAlwaysSeesAWholeSetWhileTheWriterPublishes)
{
    ProposalExchange exchange;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::atomic<int> renamed{0};
    std::atomic<int> reads{0};

    std::thread reader([&] {
        int32_t last = 0;
        uint64_t lastSequence = 0;
        const ProposalSet* lastSet = nullptr;
        while (!stop.load()) {
            uint64_t sequence = 0;
            const ProposalSet* set = exchange.acquireProposals(sequence);
            if (set != nullptr) {
                // Read the set over and over, as a block reads it from start to end: it must not change.
                const int32_t first = readStamp(*set);
                bool whole = first >= 0;
                for (int pass = 0; pass < 200 && whole; ++pass) {
                    // Keeps the compiler from reading the set once for all passes.
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                    whole = readStamp(*set) == first;
                }
                if (!whole)
                    torn.fetch_add(1);
                // Publications only go forward, and a new set never comes under the address and sequence of the
                // one before: that pair is how a block tells a new set from the one it was playing.
                if (first < last || sequence < lastSequence ||
                    (first != last && set == lastSet && sequence == lastSequence))
                    backwards.fetch_add(1);
                // Nor does one set come under a second sequence: the block would play it again from its start.
                if (first == last && set == lastSet && sequence != lastSequence)
                    renamed.fetch_add(1);
                last = first;
                lastSequence = sequence;
                lastSet = set;
                reads.fetch_add(1);
            }
            exchange.releaseProposals();
        }
    });

    // The writer keeps publishing until the reader has read enough sets, however the two threads are scheduled.
    constexpr int kReads = 50000;
    int32_t value = 0;
    while (reads.load() < kReads || value < kReads)
        publishStamped(exchange, ++value);
    stop.store(true);
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(renamed.load(), 0);
    EXPECT_EQ(readStamp(*exchange.published()), value);
}
