#pragma once

// The one channel between the editor and the plugin it shows. The plugin implements EditorLink; the editor holds
// it through editorLinkOf and never sees the plugin class, its job worker or its audio engine. Commands sent here
// come from the user in this session and act; a host's state restore never reaches this interface.

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

// The status line and the values shown beside it.
struct PageStatus {
    int32_t statusCode = 0; // the job status the `status` parameter reports
    bool settingsPending = true;
    uint64_t ideaNoteCount = 0;
    float position = 0.0f;
    float key = 0.0f;
    float scale = 0.0f;
    float tempo = 0.0f;
    float record = 0.0f;
    float play = 0.0f;
    std::string message;
};
// Equal when every field is; values that are not numbers count as equal to each other, so they are not news.
inline bool operator==(const PageStatus& a, const PageStatus& b)
{
    const auto same = [](float x, float y) { return x == y || (x != x && y != y); };
    return a.statusCode == b.statusCode && a.settingsPending == b.settingsPending &&
           a.ideaNoteCount == b.ideaNoteCount && same(a.position, b.position) && same(a.key, b.key) &&
           same(a.scale, b.scale) && same(a.tempo, b.tempo) && same(a.record, b.record) && same(a.play, b.play) &&
           a.message == b.message;
}
inline bool operator!=(const PageStatus& a, const PageStatus& b)
{
    return !(a == b);
}

// Which versions of the two rolls' phrases a snapshot describes.
struct PhraseRevisions {
    uint32_t idea = 0;      // counts replacements of the idea
    uint64_t proposals = 0; // counts published proposal sets; 0 while none is
    int32_t shownTab = 0;   // the tab whose phrase the lower roll shows, 0..3
};
inline bool operator==(const PhraseRevisions& a, const PhraseRevisions& b)
{
    return a.idea == b.idea && a.proposals == b.proposals && a.shownTab == b.shownTab;
}
inline bool operator!=(const PhraseRevisions& a, const PhraseRevisions& b)
{
    return !(a == b);
}

// What the page shows, taken in one piece. A phrase whose revision the caller already holds is not copied.
struct EditorSnapshot {
    PageStatus status;
    PhraseRevisions revisions;
    std::set<uint32_t> lockedIds;
    std::optional<Phrase> idea;
    // The shown tab's phrase of the published set; a fresh phrase while no set is published.
    std::optional<Phrase> shown;
};

class EditorLink {
public:
    // Reads the file at path as the new idea.
    virtual void importIdea(const std::string& path) = 0;
    virtual void generate() = 0;
    // Writes the shown tab's phrase to path.
    virtual void exportPhrase(ExportSelection selection, const std::string& path) = 0;
    virtual void setLocks(const std::set<uint32_t>& lockedIds) = 0;
    virtual void toggleLock(uint32_t noteId) = 0;
    virtual void lockAll() = 0;
    virtual void unlockAll() = 0;
    // Plays the shown phrase from its start next time.
    virtual void restart() = 0;
    // A parameter the user edits, also sent through the host. A host that keeps a stale copy of a value the
    // plugin changed itself (an LV2 host cannot be told) drops an edit back to that copy, so a second ESCUCHAR
    // after the phrase stopped on its own did nothing: such an edit is set here. Any other is left to the host,
    // which may refuse it while its automation plays the parameter.
    virtual void setParameterFromEditor(uint32_t index, float value) = 0;

    // held: the revisions whose phrases the caller keeps, or nothing to have both copied.
    virtual EditorSnapshot snapshot(const std::optional<PhraseRevisions>& held) const = 0;
    // Exactly what exporting the tab would write now; throws UserError with the sentence to show.
    virtual std::vector<uint8_t> exportBytes(int32_t tab, ExportSelection selection) const = 0;

protected:
    ~EditorLink() = default;
};

// The link of the plugin instance that the framework hands the editor (null stays null). Defined by the plugin.
EditorLink* editorLinkOf(void* pluginInstance);

} // namespace korvane
