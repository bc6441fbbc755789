#pragma once

#include "engine/Phrase.hpp"
#include "engine/ProposalGenerator.hpp"
#include "protocol/EditorLink.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace korvane {

// The "view" state that hosts and tools read: the source phrase's notes text, "LOCKS " with the count and the ids
// (each followed by a space), "\nVIEW\n", then the shown phrase's notes text when a proposal set is
// published (shown is null otherwise).
std::string formatViewText(const Phrase& source, const std::set<uint32_t>& lockedIds, const Phrase* shown);
// The same, of a snapshot that holds both phrases (taken with nothing held).
std::string formatViewText(const EditorSnapshot& snapshot);

// The most notes either phrase of a view may hold: every proposal the engine can build is shown whole.
constexpr uint64_t kMaxViewNotes = kMaxProposalNotes;

struct NotesView {
    Phrase source;
    std::set<uint32_t> lockedIds;
    Phrase result; // a fresh phrase when nothing follows the view marker
};

// A tool's reading of a view text. Gives nothing for a text that is not a view text (shorter than
// 6 bytes, or missing either marker); throws UserError kViewUnreadable when either
// phrase cannot be read (each may hold up to kMaxViewNotes notes). A lock count above 8192 gives no locks; ids are read
// up to the count or the first token that is not one.
std::optional<NotesView> readNotesView(std::string_view text);

// The part between the markers: the lock count, then up to that many ids (none when the count is above
// 8192); reading stops at the first token that is not an id.
std::set<uint32_t> readViewLocks(std::string_view text);

} // namespace korvane
