#include "Idea.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/UserError.hpp"
#include "platform/FileSystem.hpp"
#include "midi/MidiReader.hpp"
#include "protocol/NumberReader.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"

#include <algorithm>
#include <string_view>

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
    switch (files::readStandardInput(kMaxMidiFileBytes, bytes)) {
    case files::ReadOutcome::read:
        return bytes;
    case files::ReadOutcome::tooLarge:
        throw UserError(kMidiTooBig);
    default:
        throw UserError(kMidiCannotReadAll);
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
    } else if (beginsLikeNotesText(argument) && holdsWhiteSpace(argument) && !files::exists(argument)) {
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
