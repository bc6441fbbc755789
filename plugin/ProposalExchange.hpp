#pragma once

// How a proposal set built on the worker thread reaches the audio thread without a lock or an allocation on
// the audio side, and how the worker knows when a set it replaced may be freed or built into again.
//
// One writer thread (the job worker's) builds, publishes and retires sets; one real-time reader (the audio
// thread) announces the set it reads for one block. A set that is current or announced is never freed or
// rebuilt. The writer publishes under a lock of its own; other readers that hold that lock may read
// `published()` directly, since nothing is published or retired while they hold it.

#include "engine/Phrase.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvane {

class ProposalExchange {
public:
    ProposalExchange() = default;
    ~ProposalExchange();
    ProposalExchange(const ProposalExchange&) = delete;
    ProposalExchange& operator=(const ProposalExchange&) = delete;

    // Writer. Makes `set` current and frees, or keeps as the spare, every retired set the reader has let go.
    void publishProposals(ProposalSet* set);
    // A set to build the next one in: the spare when there is one, so the build writes into pages already
    // mapped, otherwise a new one.
    std::unique_ptr<ProposalSet> takeSpare();
    // A set built and then not published becomes the spare.
    void keepSpare(std::unique_ptr<ProposalSet> set) { spareProposals = std::move(set); }

    // The current set's address; only compared, or read by a holder of the writer's lock.
    const ProposalSet* published() const noexcept { return currentProposals.load(); }
    // How many sets were published so far; with the writer's lock held it names the current set's contents.
    uint64_t publishedSequence() const noexcept { return proposalsSequence; }

    // Reader (one real-time thread): announces the set it reads until releaseProposals, so the writer keeps it
    // alive and untouched. `sequence` is the set's publication: the writer builds into retired sets, so an
    // address alone can come back with other contents.
    const ProposalSet* acquireProposals(uint64_t& sequence) noexcept;
    void releaseProposals() noexcept { proposalsInUse.exchange(nullptr); }

private:
    std::atomic<ProposalSet*> currentProposals{nullptr};
    std::atomic<ProposalSet*> proposalsInUse{nullptr};
    // Writer only.
    uint64_t proposalsSequence = 0;
    std::vector<ProposalSet*> retiredProposals;
    // A retired set that nobody reads any more, kept to build the next one in.
    std::unique_ptr<ProposalSet> spareProposals;
};

} // namespace korvane
