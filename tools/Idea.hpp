#pragma once

// How the command takes an idea in: the plugin's own way, from a file, standard input or an inline text.

#include "actions/Idea.hpp"
#include "protocol/ParameterTable.hpp"

#include <string>

namespace korvane::cli {

struct Idea {
    Phrase phrase;
    DetectedKey suggested;
    std::string path; // the file it came from; empty for standard input or an inline notes text
};

// IDEA is "-" (standard input), a notes text given inline (it begins with a number and holds white space),
// or the path of a file. A file, or standard input, that begins with a number is read as a notes text, anything
// else as a Standard MIDI File, so a WAV or a project file meets the reader's own refusal. The tempo is
// clamped as on import. Throws UserError with the plugin's sentences.
Idea loadIdea(const std::string& argument);

// Every parameter as the plugin holds it right after importing the idea: the suggested key, scale and tempo,
// the rest at their defaults.
ParameterValues settingsAfterImport(const Idea& idea);

} // namespace korvane::cli
