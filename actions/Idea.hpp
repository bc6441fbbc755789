#pragma once

// Bringing an idea in: the file read and parsed, its tempo clamped to the plugin's range and its key and scale
// suggested. The plugin's import and the `korvane` command both take ideas this way, so both suggest the same.

#include "engine/KeyDetection.hpp"
#include "engine/Phrase.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What a file may hold. The plugin imports Standard MIDI Files; the command also takes a notes text, which
// always opens with its tempo, so a file that begins with a number is read as one.
enum class IdeaFormats { midiFile, midiFileOrNotesText };

struct IncomingIdea {
    Phrase phrase;
    DetectedKey suggested;
};

// Throws UserError with the sentence to show when the file cannot be read or parsed.
IncomingIdea bringIdeaIn(const std::string& path, IdeaFormats formats);
// Bytes already read, as from standard input.
IncomingIdea bringIdeaIn(const std::vector<uint8_t>& bytes, IdeaFormats formats);
// A phrase already parsed.
IncomingIdea bringIdeaIn(Phrase phrase);

// Whether a text opens the way a notes text does; no Standard MIDI File, WAV or project file does.
bool beginsLikeNotesText(std::string_view text);

} // namespace korvane
