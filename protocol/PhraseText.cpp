#include "protocol/PhraseText.hpp"

#include "engine/UserError.hpp"
#include "protocol/NumberFormat.hpp"
#include "protocol/NumberReader.hpp"

#include <charconv>
#include <cmath>

namespace korvane {

namespace {

constexpr int32_t kMaxTimeSigNumerator = 32;
constexpr uint32_t kMaxStateNoteId = 65535;
constexpr size_t kTypicalNoteLineBytes = 48;

bool isValidDenominator(int32_t denominator)
{
    switch (denominator) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
        return true;
    default:
        return false;
    }
}

// The value that a restore will see after this value has been saved with twelve digits.
double savedValue(double value)
{
    const std::string text = formatDouble(value);
    double saved = value;
    std::from_chars(text.data(), text.data() + text.size(), saved);
    return saved;
}

// Saving rounds start and length to twelve digits, which can lift a note ending just below the last beat over
// it; a note is only taken when its saved form would be taken too, or the next restore of the project
// would lose the phrase. Rounding moves the sum by far less than 1e-6, so only notes that close are checked.
bool endsInRange(double start, double length)
{
    const double end = start + length;
    if (end > kMaxStateBeat)
        return false;
    if (end <= kMaxStateBeat - 1e-6)
        return true;
    return savedValue(start) + savedValue(length) <= kMaxStateBeat;
}

bool readNote(NumberReader& reader, PhraseNote& note)
{
    if (!reader.readDouble(note.start) || !reader.readDouble(note.length) || !reader.readSigned32(note.pitch) ||
        !reader.readSigned32(note.velocity) || !reader.readSigned32(note.channel) || !reader.readUnsigned32(note.id) ||
        !reader.readUnsigned32(note.chord))
        return false;
    return std::isfinite(note.start) && std::isfinite(note.length) && note.start >= 0.0 && note.length > 0.0 &&
           endsInRange(note.start, note.length) && note.pitch >= 0 && note.pitch <= 127 && note.velocity >= 1 &&
           note.velocity <= 127 && note.channel >= 0 && note.channel <= 15 && note.id <= kMaxStateNoteId &&
           note.chord <= 1;
}

} // namespace

void appendPhraseText(std::string& out, const Phrase& phrase)
{
    out.reserve(out.size() + 32 + phrase.notes.size() * kTypicalNoteLineBytes);
    // Each line is built in place and appended once: per-number appends cost as much as the numbers.
    char line[8 * kNumberTextCapacity];
    char* end = writeDouble(line, phrase.tempo);
    *end++ = ' ';
    end = writeInteger(end, phrase.timeSigNumerator);
    *end++ = ' ';
    end = writeInteger(end, phrase.timeSigDenominator);
    *end++ = ' ';
    end = writeUnsigned(end, phrase.notes.size());
    *end++ = '\n';
    out.append(line, end);
    for (const PhraseNote& note : phrase.notes) {
        end = writeDouble(line, note.start);
        *end++ = ' ';
        end = writeDouble(end, note.length);
        *end++ = ' ';
        end = writeInteger(end, note.pitch);
        *end++ = ' ';
        end = writeInteger(end, note.velocity);
        *end++ = ' ';
        end = writeInteger(end, note.channel);
        *end++ = ' ';
        end = writeUnsigned(end, note.id);
        *end++ = ' ';
        end = writeUnsigned(end, note.chord);
        *end++ = '\n';
        out.append(line, end);
    }
}

std::string formatPhraseText(const Phrase& phrase)
{
    std::string text;
    appendPhraseText(text, phrase);
    return text;
}

Phrase parsePhraseText(std::string_view text, uint64_t maxNotes)
{
    if (text.size() > kMaxStateTextBytes)
        throw UserError(kStateTooLarge);

    Phrase phrase;
    NumberReader reader(text);
    uint64_t count = 0;
    if (!reader.readDouble(phrase.tempo) || !reader.readSigned32(phrase.timeSigNumerator) ||
        !reader.readSigned32(phrase.timeSigDenominator) || !reader.readUnsigned64(count) ||
        !std::isfinite(phrase.tempo) || phrase.tempo < kMinTempo || phrase.tempo > kMaxTempo || count > maxNotes ||
        phrase.timeSigNumerator < 1 || phrase.timeSigNumerator > kMaxTimeSigNumerator ||
        !isValidDenominator(phrase.timeSigDenominator))
        throw UserError(kStateBadHeader);

    phrase.notes.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        PhraseNote note;
        if (!readNote(reader, note))
            throw UserError(kStateBadNote);
        phrase.notes.push_back(note);
    }
    return phrase;
}

} // namespace korvane
