/*
 * Joins a source phrase, its locked ids and an optional shown phrase into one text, and takes such
 * a text apart again. Writing appends the parts in order around two markers; reading finds the
 * markers first, then hands each slice to the parser for that part.
 */
#include "protocol/ViewText.hpp"

#include "engine/UserError.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/NumberFormat.hpp"
#include "protocol/NumberReader.hpp"
#include "protocol/PhraseText.hpp"

namespace korvane {

namespace {

constexpr std::string_view kLocksMarker = "LOCKS ";
constexpr std::string_view kViewMarker = "\nVIEW\n";
constexpr size_t kShortestViewText = 6;

} // namespace

std::set<uint32_t> readViewLocks(std::string_view text)
{
    std::set<uint32_t> lockedIds;
    NumberReader reader(text);
    uint64_t count = 0;
    if (!reader.readUnsigned64(count) || count > kMaxLockCount)
        return lockedIds;
    uint32_t id = 0;
    // The count limits tokens, not distinct ids: "3 7 7 9" gives the set 7 and 9.
    for (uint64_t i = 0; i < count && reader.readUnsigned32(id); ++i)
        lockedIds.insert(id);
    return lockedIds;
}

std::string formatViewText(const Phrase& source, const std::set<uint32_t>& lockedIds, const Phrase* shown)
{
    std::string text;
    appendPhraseText(text, source);
    text += kLocksMarker;
    appendUnsigned(text, lockedIds.size());
    text += ' ';
    appendLocksText(text, lockedIds);
    text += kViewMarker;
    if (shown != nullptr)
        appendPhraseText(text, *shown);
    return text;
}

std::string formatViewText(const EditorSnapshot& snapshot)
{
    // Stands in for a missing idea, so the text still has a header; it must live as long as the
    // reference below.
    const Phrase none;
    const Phrase& source = snapshot.idea ? *snapshot.idea : none;
    // A shown phrase alone is not enough: while the proposals revision is 0, the text ends at the
    // view marker.
    const bool published = snapshot.revisions.proposals != 0 && snapshot.shown;
    return formatViewText(source, snapshot.lockedIds, published ? &*snapshot.shown : nullptr);
}

std::optional<NotesView> readNotesView(std::string_view text)
{
    if (text.size() < kShortestViewText)
        return std::nullopt;
    const size_t locksAt = text.find(kLocksMarker);
    const size_t viewAt = text.find(kViewMarker);
    if (locksAt == std::string_view::npos || viewAt == std::string_view::npos)
        return std::nullopt;

    NotesView view;
    // The subtraction below is unsigned, so a view marker before this point would wrap to a huge
    // length without the check.
    const size_t locksEnd = locksAt + kLocksMarker.size();
    // Only a damaged text has the view marker first; its locks part is then empty.
    if (viewAt > locksEnd)
        view.lockedIds = readViewLocks(text.substr(locksEnd, viewAt - locksEnd));
    const std::string_view shown = text.substr(viewAt + kViewMarker.size());
    try {
        // The limit is passed explicitly because the default, kMaxStateNotes, is the one for
        // restored phrases.
        view.source = parsePhraseText(text.substr(0, locksAt), kMaxViewNotes);
        if (!shown.empty())
            view.result = parsePhraseText(shown, kMaxViewNotes);
    } catch (const UserError&) {
        // Size, header and note errors from either phrase become one error for the caller. Bad
        // locks never lead here; they just yield fewer ids.
        throw UserError(kViewUnreadable);
    }
    return view;
}

} // namespace korvane
