#include "Idea.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiReader.hpp"
#include "protocol/NumberReader.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unistd.h>

namespace korvane::cli {

namespace {

// A notes text always opens with its tempo; no Standard MIDI File, WAV or project file does.
bool beginsLikeNotesText(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isTextWhiteSpace(text[i]))
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool holdsWhiteSpace(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), isTextWhiteSpace);
}

// Standard input read the way the reader reads a file, with its limit and its sentences.
std::vector<uint8_t> readStandardInput()
{
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw UserError(kMidiCannotReadAll);
        if (got == 0)
            return bytes;
        bytes.insert(bytes.end(), block, block + got);
        if (bytes.size() > kMaxMidiFileBytes)
            throw UserError(kMidiTooBig);
    }
}

Phrase phraseFromBytes(const std::vector<uint8_t>& bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (beginsLikeNotesText(text))
        return parsePhraseText(text);
    return parseMidiFile(bytes);
}

} // namespace

Idea loadIdea(const std::string& argument)
{
    Idea idea;
    if (argument == "-") {
        idea.phrase = phraseFromBytes(readStandardInput());
    } else if (beginsLikeNotesText(argument) && holdsWhiteSpace(argument) && ::access(argument.c_str(), F_OK) != 0) {
        idea.phrase = parsePhraseText(argument);
    } else {
        idea.path = argument;
        idea.phrase = phraseFromBytes(readMidiFile(argument));
    }
    idea.phrase.tempo = clampTempo(idea.phrase.tempo);
    return idea;
}

ParameterValues settingsAfterImport(const Phrase& phrase)
{
    ParameterValues values = defaultParameterValues();
    const DetectedKey detected = detectKey(phrase);
    values[kParamKey] = static_cast<float>(detected.key);
    values[kParamScale] = static_cast<float>(detected.scale);
    values[kParamTempo] = static_cast<float>(phrase.tempo);
    return values;
}

} // namespace korvane::cli
