#include "MidiWriter.hpp"

#include "engine/UserError.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool selected(const PhraseNote& note, int exportSelection)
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

// Writes all bytes, resuming after an interrupted or partial write; false on an error or a write that stalls.
bool writeAll(int fd, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void syncDirectoryOf(const std::string& path)
{
    // Makes the rename itself durable. Best effort: the target already holds the complete new file, and a directory
    // that cannot be synced must not turn a finished export into a reported failure.
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::vector<uint8_t> buildMidiFile(const Phrase& phrase, int exportSelection)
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

std::string temporaryPathFor(const std::string& targetPath, uint64_t clockNanoseconds)
{
    return targetPath + ".korvane-" + std::to_string(clockNanoseconds) + ".tmp";
}

void writeFileReplacing(const std::string& targetPath, const std::vector<uint8_t>& bytes)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    writeFileReplacingThrough(targetPath, temporaryPathFor(targetPath, static_cast<uint64_t>(nanoseconds)), bytes);
}

void writeFileReplacingThrough(const std::string& targetPath, const std::string& temporaryPath,
                               const std::vector<uint8_t>& bytes)
{
    if (targetPath.empty())
        fail(kExportNoTarget);
    // A path with an embedded NUL would name a different file once handed to the system.
    if (targetPath.find('\0') != std::string::npos || temporaryPath.find('\0') != std::string::npos)
        fail(kExportCannotSave);

    // Created exclusively and never through a link: whatever already sits at the temporary name, planted or left
    // over, is neither followed nor overwritten.
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(kExportCannotSave);

    // The data must be on disk before the rename makes it the target, or a power loss could leave an empty target.
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // Linux releases the descriptor even when close reports an error, so it is never closed twice.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temporaryPath.c_str());
        fail(kExportIncomplete);
    }
    if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        fail(kExportCannotFinish);
    }
    syncDirectoryOf(targetPath);
}

bool isSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    if (a == b)
        return true;
    if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos)
        return false;
    // Non-blocking, so that a named pipe without a writer cannot stall the caller.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fdA = ::open(a.c_str(), flags);
    if (fdA < 0)
        return false;
    const int fdB = ::open(b.c_str(), flags);
    if (fdB < 0) {
        ::close(fdA);
        return false;
    }
    struct stat statusA, statusB;
    const bool same = ::fstat(fdA, &statusA) == 0 && ::fstat(fdB, &statusB) == 0 && statusA.st_dev == statusB.st_dev &&
                      statusA.st_ino == statusB.st_ino;
    ::close(fdA);
    ::close(fdB);
    return same;
}

} // namespace korvane
