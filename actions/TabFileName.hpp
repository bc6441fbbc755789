#pragma once

#include <string>
#include <string_view>

namespace korvane {

// How a caller names a tab's file: `korvane generate` writes "1-cercana.mid" into the folder the user chose, and a
// drag names its file for the track it lands on, "korvane-1-cercana-96bpm.mid".
enum class TabFileNameForm { inFolder, dragged };

// The tab's name as words in lower case joined by hyphens, every run of other characters than ASCII letters and
// digits one "-" ("1 / CERCANA" gives "1-cercana"), with ".mid" appended; the dragged form adds "korvane-" before
// and the tempo, rounded to a whole number, after ("korvane-1-cercana-96bpm.mid").
std::string tabFileName(std::string_view tabName, TabFileNameForm form, float tempo = 0.0f);

} // namespace korvane
