#pragma once

#include "Phrase.hpp"

#include <cstdint>

namespace korvane {

constexpr size_t kMaxProposalNotes = 9000;
constexpr double kLastStart = 256.0 - 1.0 / 960.0; // one tick before the end of the 256-beat range
constexpr double kProposalEnd = 256.0;

// The source phrase (index 0) and the three proposals with their playback lists and loop lengths; every phrase
// carries the `tempo` setting. Throws UserError when a proposal would hold more than kMaxProposalNotes notes;
// nothing is returned then.
ProposalSet buildProposalSet(const Phrase& source, const GenerationSettings& settings);

// The same into an existing set, reusing the memory its lists already hold: a set built for the same idea
// costs no fresh pages. Every field is overwritten; after a failure the set holds nothing usable.
void buildProposalSetInto(const Phrase& source, const GenerationSettings& settings, ProposalSet& set);

// Proposal 1, 2 or 3 of the source, ordered by start and then pitch. Any other number gives the source copy with
// the `tempo` setting. Locked notes pass through unchanged. Throws UserError past kMaxProposalNotes notes.
Phrase generateProposal(const Phrase& source, const GenerationSettings& settings, int32_t proposal);
void generateProposalInto(const Phrase& source, const GenerationSettings& settings, int32_t proposal, Phrase& result);

} // namespace korvane
