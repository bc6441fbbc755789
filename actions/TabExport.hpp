#pragma once

#include "engine/ExportSelection.hpp"
#include "engine/Phrase.hpp"

#include <cstdint>
#include <vector>

namespace korvane {

// The bytes of a tab's export, the one implementation behind GUARDAR .MID, the drag and the command-line tool: the
// tab's phrase of the published set (0 the idea's copy, 1 to 3 the proposals) with the tempo parameter's value. A
// proposal of a set that the settings have moved past (stale), or a missing set, is refused with
// kExportNeedsFreshProposals: the user would get other notes than the settings shown. The idea's copy never goes
// stale. Other failures are buildMidiFile's.
std::vector<uint8_t> tabExportBytes(const ProposalSet* set, bool stale, int32_t tab, double tempo,
                                    ExportSelection exportSelection);

} // namespace korvane
