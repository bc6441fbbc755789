/*
 * Builds the MIDI bytes for one tab from a copy of its phrase.
 */
#include "actions/TabExport.hpp"

#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"

#include <algorithm>

namespace korvane {

std::vector<uint8_t> tabExportBytes(const ProposalSet* set, bool stale, int32_t tab, double tempo,
                                    ExportSelection exportSelection)
{
    if (set == nullptr || (tab != 0 && stale))
        throw UserError(kExportNeedsFreshProposals);
    // A copy, so the new tempo leaves the set unchanged; a tab of -1 clamps to phrase 0.
    Phrase shown = set->phrases[static_cast<size_t>(std::clamp(tab, 0, kPhraseCount - 1))];
    shown.tempo = tempo;
    return buildMidiFile(shown, exportSelection);
}

} // namespace korvane
