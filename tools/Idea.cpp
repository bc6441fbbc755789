/*
 * Turns the command's idea argument into a phrase with a suggested key and scale, then into the
 * parameter values that go with it. loadIdea chooses between standard input, inline notes and a
 * path and hands the result to the shared import code; settingsAfterImport works on what it
 * returns. A failed read of standard input ends in a UserError, not in a return value.
 */
#include "Idea.hpp"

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

Idea fromIncoming(IncomingIdea incoming, std::string path = {})
{
    return Idea{std::move(incoming.phrase), incoming.suggested, std::move(path)};
}

} // namespace

Idea loadIdea(const std::string& argument)
{
    if (argument == "-")
        return fromIncoming(bringIdeaIn(readStandardInput(), IdeaFormats::midiFileOrNotesText));
    // A file of that very name wins over the inline reading, so a path with spaces that begins
    // with a number can still be opened.
    if (beginsLikeNotesText(argument) && holdsWhiteSpace(argument) && !files::exists(argument))
        return fromIncoming(bringIdeaIn(parsePhraseText(argument)));
    // Only this route records a path.
    return fromIncoming(bringIdeaIn(argument, IdeaFormats::midiFileOrNotesText), argument);
}

ParameterValues settingsAfterImport(const Idea& idea)
{
    ParameterValues values = defaultParameterValues();
    values[kParamKey] = static_cast<float>(idea.suggested.key);
    values[kParamScale] = static_cast<float>(idea.suggested.scale);
    values[kParamTempo] = static_cast<float>(idea.phrase.tempo);
    return values;
}

} // namespace korvane::cli
