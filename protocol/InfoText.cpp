/*
 * Writes the status values as one line of text and reads such a line back. The writer and the
 * reader share nothing but the field order, so a change to one needs the same change in the other.
 */
#include "protocol/InfoText.hpp"

#include "protocol/NumberFormat.hpp"
#include "protocol/NumberReader.hpp"

namespace korvane {

std::string formatInfoText(int32_t statusCode, bool settingsDirty, uint64_t noteCount, float position, float key,
                           float scale, float tempo, float record, float play, std::string_view statusMessage)
{
    std::string text;
    text.reserve(64 + statusMessage.size());
    appendInteger(text, statusCode);
    // Both separators are part of the literal, so the note count adds none, while each float below
    // brings its own leading space. A result looks like "2 1 16 0.5 0 1 120 0 0 Ready".
    text += settingsDirty ? " 1 " : " 0 ";
    appendUnsigned(text, noteCount);
    for (const float value : {position, key, scale, tempo, record, play}) {
        text += ' ';
        appendFloat(text, value);
    }
    text += ' ';
    text += statusMessage;
    return text;
}

std::string formatInfoText(const PageStatus& status)
{
    return formatInfoText(status.statusCode, status.settingsPending, status.ideaNoteCount, status.position, status.key,
                          status.scale, status.tempo, status.record, status.play, status.message);
}

bool readInfoText(std::string_view text, InfoTextFields& fields)
{
    NumberReader reader(text);
    if (!reader.readSigned32(fields.statusCode) || !reader.readSigned32(fields.settingsDirty) ||
        !reader.readUnsigned64(fields.noteCount))
        return false;
    for (float* value : {&fields.position, &fields.key, &fields.scale, &fields.tempo, &fields.record, &fields.play}) {
        if (!reader.readFloat(*value))
            return false;
    }
    const std::string_view rest = reader.rest();
    // Without a line feed, find returns npos and substr keeps the whole rest.
    fields.statusLine.assign(rest.substr(0, rest.find('\n')));
    return true;
}

} // namespace korvane
