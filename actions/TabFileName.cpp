/*
 * Builds a file name from a tab's name in one pass over its bytes.
 */
#include "actions/TabFileName.hpp"

#include <cstdio>

namespace korvane {

std::string tabFileName(std::string_view tabName, TabFileNameForm form, float tempo)
{
    std::string words;
    bool gap = false;
    for (const char c : tabName) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            // The hyphen waits for the next kept character, so none leads or trails: in "1 /
            // CERCANA" three characters set the gap and the "C" writes one hyphen.
            if (gap && !words.empty())
                words += '-';
            words += lower;
            gap = false;
        } else {
            gap = true;
        }
    }
    if (form == TabFileNameForm::inFolder)
        return words + ".mid";
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "-%.0fbpm.mid", static_cast<double>(tempo));
    return "korvane-" + words + bpm;
}

} // namespace korvane
