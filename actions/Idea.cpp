/*
 * Brings an idea in from a path, bytes or a parsed phrase. The path form reads the file and passes
 * its bytes on, and the bytes form picks a parser. Both end in the phrase form, the one place
 * where the tempo is clamped and the key detected.
 */
#include "Idea.hpp"

#include "midi/MidiReader.hpp"
#include "protocol/NumberReader.hpp"
#include "protocol/PhraseText.hpp"

#include <string_view>

namespace korvane {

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

IncomingIdea bringIdeaIn(Phrase phrase)
{
    IncomingIdea idea;
    idea.phrase = std::move(phrase);
    idea.phrase.tempo = clampTempo(idea.phrase.tempo);
    idea.suggested = detectKey(idea.phrase);
    return idea;
}

IncomingIdea bringIdeaIn(const std::vector<uint8_t>& bytes, IdeaFormats formats)
{
    // Views the bytes without copying them, so it must not outlive them.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (formats == IdeaFormats::midiFileOrNotesText && beginsLikeNotesText(text))
        return bringIdeaIn(parsePhraseText(text));
    return bringIdeaIn(parseMidiFile(bytes));
}

IncomingIdea bringIdeaIn(const std::string& path, IdeaFormats formats)
{
    return bringIdeaIn(readMidiFile(path), formats);
}

} // namespace korvane
