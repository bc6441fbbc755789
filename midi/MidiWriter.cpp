#include "MidiWriter.hpp"

#include "engine/UserError.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace korvane {

namespace {

constexpr int kTicksPerBeat = 960;
constexpr double kMaxExportBeats = 512.0; // the largest tick is 512 * 960 + 1
constexpr double kFallbackTempo = 100.0;

[[noreturn]] void fail(const char* message)
{
    throw UserError(message);
}

struct EventRecord {
    uint32_t tick;
    uint8_t type; // 0x80 note-off or 0x90 note-on
    uint8_t channel;
    uint8_t pitch;
    uint8_t velocity;
};
static_assert(sizeof(EventRecord) == 8, "records are packed for one cheap sort");

bool selected(const PhraseNote& note, ExportSelection exportSelection)
{
    if (exportSelection == kExportMelodyOnly)
        return note.chord == 0;
    if (exportSelection == kExportChordsOnly)
        return note.chord != 0;
    return true;
}

bool exportable(const PhraseNote& note)
{
    // The negated comparisons also refuse NaN; an infinite start or length makes the end infinite.
    if (!std::isfinite(note.start) || !std::isfinite(note.length))
        return false;
    if (!(note.start >= 0.0) || !(note.length > 0.0) || !(note.start + note.length <= kMaxExportBeats))
        return false;
    return note.pitch >= 0 && note.pitch <= 127 && note.channel >= 0 && note.channel <= 15 && note.velocity >= 1 &&
           note.velocity <= 127;
}

uint32_t beatsToTicks(double beats)
{
    return static_cast<uint32_t>(std::round(beats * kTicksPerBeat));
}

uint32_t microsecondsPerQuarter(double tempo)
{
    // A tempo that is not a number has no sensible clamp; the fresh phrase's tempo keeps the file valid.
    const double bpm = std::isnan(tempo) ? kFallbackTempo : std::clamp(tempo, kMinTempo, kMaxTempo);
    return static_cast<uint32_t>(60000000.0 / bpm);
}

uint8_t denominatorExponent(int32_t denominator)
{
    // The base-2 logarithm truncated toward zero is the index of the highest set bit. A denominator below 1 has no
    // logarithm; it is written as the quarter note of a fresh phrase.
    if (denominator < 1)
        return 2;
    uint8_t exponent = 0;
    while (denominator > 1) {
        denominator >>= 1;
        ++exponent;
    }
    return exponent;
}

// Stable sort by tick, and at equal ticks note-offs before note-ons, so a repeated pitch is released before it
// sounds again. Ticks stay below 2^19 (512 beats of 960 ticks, plus one), so the key (tick, type) fits in 20 bits
// and two counting passes of 10 bits sort it; that keeps the largest proposal well below a millisecond.
void sortRecords(std::vector<EventRecord>& records)
{
    static_assert(((512 * kTicksPerBeat + 1) << 1 | 1) < (1 << 20), "the sort key fits in two digits");
    constexpr int kDigitBits = 10;
    constexpr uint32_t kDigitMask = (1u << kDigitBits) - 1;
    auto key = [](const EventRecord& r) { return (r.tick << 1) | (r.type == 0x90 ? 1u : 0u); };
    std::vector<EventRecord> sorted(records.size());
    for (int shift = 0; shift < 2 * kDigitBits; shift += kDigitBits) {
        std::array<std::size_t, (1u << kDigitBits) + 1> starts{};
        for (const EventRecord& record : records)
            ++starts[((key(record) >> shift) & kDigitMask) + 1];
        for (std::size_t digit = 1; digit < starts.size(); ++digit)
            starts[digit] += starts[digit - 1];
        for (const EventRecord& record : records)
            sorted[starts[(key(record) >> shift) & kDigitMask]++] = record;
        records.swap(sorted);
    }
}

// Variable-length quantity: 7-bit groups, most significant first, every byte but the last with its top bit set.
uint8_t* writeVariableLength(uint8_t* out, uint32_t value)
{
    if (value >= (1u << 21))
        *out++ = static_cast<uint8_t>(0x80 | ((value >> 21) & 0x7F));
    if (value >= (1u << 14))
        *out++ = static_cast<uint8_t>(0x80 | ((value >> 14) & 0x7F));
    if (value >= (1u << 7))
        *out++ = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
    *out++ = static_cast<uint8_t>(value & 0x7F);
    return out;
}

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendText(std::vector<uint8_t>& out, const char* text)
{
    out.insert(out.end(), text, text + 4);
}

} // namespace

std::vector<uint8_t> buildMidiFile(const Phrase& phrase, ExportSelection exportSelection)
{
    std::vector<EventRecord> records;
    records.reserve(phrase.notes.size() * 2);
    for (const PhraseNote& note : phrase.notes) {
        if (!selected(note, exportSelection))
            continue;
        if (!exportable(note))
            fail(kExportBadNote);
        const uint32_t onTick = beatsToTicks(note.start);
        const uint32_t offTick = std::max(beatsToTicks(note.start + note.length), onTick + 1);
        const auto channel = static_cast<uint8_t>(note.channel);
        const auto pitch = static_cast<uint8_t>(note.pitch);
        records.push_back({onTick, 0x90, channel, pitch, static_cast<uint8_t>(note.velocity)});
        records.push_back({offTick, 0x80, channel, pitch, 0});
    }
    if (records.empty())
        fail(kExportSelectionEmpty);

    sortRecords(records);

    constexpr std::size_t kHeaderBytes = 14 + 8;
    constexpr std::size_t kMetaBytes = 7 + 8; // tempo and time signature
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + kMetaBytes + records.size() * 6 + 4);
    appendText(out, "MThd");
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, 0, 2); // format 0
    appendBigEndian(out, 1, 2); // one track
    appendBigEndian(out, kTicksPerBeat, 2);
    appendText(out, "MTrk");
    const std::size_t lengthAt = out.size();
    appendBigEndian(out, 0, 4); // track length, filled in below

    out.insert(out.end(), {0x00, 0xFF, 0x51, 0x03});
    appendBigEndian(out, microsecondsPerQuarter(phrase.tempo), 3);
    out.insert(out.end(), {0x00, 0xFF, 0x58, 0x04});
    out.push_back(static_cast<uint8_t>(phrase.timeSigNumerator & 0xFF));
    out.push_back(denominatorExponent(phrase.timeSigDenominator));
    out.insert(out.end(), {0x18, 0x08}); // MIDI clocks per click, thirty-second notes per quarter

    // Each event takes at most 3 bytes of delta time and 3 of message.
    const std::size_t eventsAt = out.size();
    out.resize(eventsAt + records.size() * 6 + 4);
    uint8_t* cursor = out.data() + eventsAt;
    uint32_t previousTick = 0;
    for (const EventRecord& record : records) {
        cursor = writeVariableLength(cursor, record.tick - previousTick);
        previousTick = record.tick;
        *cursor++ = static_cast<uint8_t>(record.type | record.channel);
        *cursor++ = record.pitch;
        *cursor++ = record.velocity;
    }
    for (uint8_t byte : {0x00, 0xFF, 0x2F, 0x00}) // end of track
        *cursor++ = byte;
    out.resize(std::size_t(cursor - out.data()));

    const auto trackLength = static_cast<uint32_t>(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + i] = static_cast<uint8_t>(trackLength >> (24 - 8 * i));
    return out;
}

} // namespace korvane
