// The reader announces before it reads and checks that nothing was published meanwhile; the writer, after
// publishing, frees only what is not announced. Every operation is sequentially consistent, so a set the writer
// sees unannounced after its exchange can no longer be announced: a reader announcing it would then see the
// new current set and announce that one instead.

#include "ProposalExchange.hpp"

#include <algorithm>

namespace korvane {

ProposalExchange::~ProposalExchange()
{
    delete currentProposals.exchange(nullptr);
    for (ProposalSet* set : retiredProposals)
        delete set;
}

const ProposalSet* ProposalExchange::acquireProposals(uint64_t& sequence) noexcept
{
    // Announce the set before using it; if the writer replaced it meanwhile, announce the new one instead.
    ProposalSet* set;
    do {
        set = currentProposals.load();
        proposalsInUse.exchange(set);
    } while (currentProposals.load() != set);
    // Read from the set itself: a count kept beside the address could pair a new set with the count before
    // it, and the next block would take the same set for a new one.
    sequence = set != nullptr ? set->publication : 0;
    return set;
}

std::unique_ptr<ProposalSet> ProposalExchange::takeSpare()
{
    return spareProposals ? std::move(spareProposals) : std::make_unique<ProposalSet>();
}

void ProposalExchange::publishProposals(ProposalSet* set)
{
    // Numbered before the exchange, which hands the whole set over.
    set->publication = ++proposalsSequence;
    if (ProposalSet* previous = currentProposals.exchange(set))
        retiredProposals.push_back(previous);
    // A retired set that the reader is reading right now survives until a later publication.
    const ProposalSet* inUse = proposalsInUse.load();
    auto kept = std::remove_if(retiredProposals.begin(), retiredProposals.end(), [this, inUse](ProposalSet* retired) {
        if (retired == inUse)
            return false;
        if (spareProposals)
            delete retired;
        else
            spareProposals.reset(retired);
        return true;
    });
    retiredProposals.erase(kept, retiredProposals.end());
}

} // namespace korvane
