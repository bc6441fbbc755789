/*
 * Turns the bytes of a MIDI file into a Phrase whose notes are measured in beats. A Parser walks
 * the header and then the declared tracks in file order, with tick time starting at zero in each
 * track. Note-ons wait in a PendingNoteOns queue until a matching note-off, or the end of their
 * track, turns them into finished notes. Tempo, time signature and the notice flags gather across
 * tracks, and a last step sorts and numbers the notes. A broken limit throws UserError, so a
 * half-built phrase is dropped together with its Parser.
 */
#include "MidiReader.hpp"

#include "engine/UserError.hpp"
#include "platform/FileSystem.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace korvane {

namespace {

constexpr int kMaxTracks = 64;
constexpr uint64_t kMaxTrackBeats = 512;
constexpr double kMaxPhraseBeats = 256.0;
constexpr std::size_t kMaxNotes = 8192;
// Must stay a power of two that doubling from kFirstCapacity reaches exactly: the rings wrap with
// a bit mask, and push compares capacities for equality.
constexpr uint32_t kMaxPendingPerKey = 128;
// Sixteen channels of 128 pitches give 2048 keys, which also bounds the ring count and lets a ring
// index fit in int16_t.
constexpr int kKeyCount = 16 * 128;
// Channels count from zero here, so this is General MIDI's percussion channel 10.
constexpr int kDrumChannel = 9;

[[noreturn]] void fail(const char* message)
{
    throw UserError(message);
}

// The caller must have checked that the bytes exist, and more than four would shift the first ones
// out. The three bytes 07 A1 20 give 500000.
uint32_t readBigEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

struct PendingNoteOn {
    uint32_t tick; // bounded by the track limit, 32767 * 512
    uint8_t velocity;
};

// A first-in-first-out queue of at most kMaxPendingPerKey note-ons for every (channel, pitch) key, each a ring in
// one shared slot array. A ring is handed out on its key's first note-on and starts small, so a file touching few
// keys, or holding few notes at once, stays small; the worst case stays bounded.
class PendingNoteOns {
public:
    // A negative entry marks a key that has no ring yet.
    PendingNoteOns() { ringOfKey.fill(-1); }

    // Returns false when the key already holds the maximum.
    bool push(int key, PendingNoteOn noteOn)
    {
        if (ringOfKey[key] < 0) {
            ringOfKey[key] = static_cast<int16_t>(rings.size());
            rings.push_back({static_cast<uint32_t>(slots.size()), kFirstCapacity, 0, 0});
            slots.resize(slots.size() + kFirstCapacity);
        }
        // Taken after the push_back above, which may move the rings. Growing resizes the slots but
        // not the rings, so the reference stays valid.
        Ring& ring = rings[ringOfKey[key]];
        if (ring.count == ring.capacity) {
            if (ring.capacity == kMaxPendingPerKey)
                return false;
            grow(ring);
        }
        // The mask replaces a modulo because capacities are powers of two. With capacity 4, head 3
        // and count 2, the new entry goes to slot (3 + 2) & 3 = 1.
        slots[ring.offset + ((ring.head + ring.count) & (ring.capacity - 1))] = noteOn;
        ++ring.count;
        return true;
    }

    bool empty(int key) const { return ringOfKey[key] < 0 || rings[ringOfKey[key]].count == 0; }

    // The key must hold an entry, so callers ask empty() first; a key without a ring would index
    // the rings with -1.
    PendingNoteOn popOldest(int key)
    {
        Ring& ring = rings[ringOfKey[key]];
        const PendingNoteOn noteOn = slots[ring.offset + ring.head];
        ring.head = (ring.head + 1) & (ring.capacity - 1);
        --ring.count;
        return noteOn;
    }

    bool anyPending() const
    {
        for (const Ring& ring : rings)
            if (ring.count != 0)
                return true;
        return false;
    }

private:
    static constexpr uint32_t kFirstCapacity = 4; // capacities are powers of two up to kMaxPendingPerKey

    struct Ring {
        uint32_t offset; // of the ring's first slot
        uint32_t capacity;
        uint32_t head;
        uint32_t count;
    };

    // Moves the queue, oldest first, into a region twice as large at the end of the slots; the old region is left
    // unused, so a key never takes more than 4 + 8 + ... + 128 slots.
    void grow(Ring& ring)
    {
        const auto offset = static_cast<uint32_t>(slots.size());
        slots.resize(offset + 2 * ring.capacity);
        for (uint32_t i = 0; i < ring.count; ++i)
            slots[offset + i] = slots[ring.offset + ((ring.head + i) & (ring.capacity - 1))];
        // The entries now start at slot 0 of the new region, so the head goes back to zero while
        // the count is kept.
        ring = {offset, 2 * ring.capacity, 0, ring.count};
    }

    std::array<int16_t, kKeyCount> ringOfKey;
    std::vector<Ring> rings;
    std::vector<PendingNoteOn> slots;
};

class Parser {
public:
    Parser(const uint8_t* data, std::size_t size) : file(data), fileSize(size) {}

    Phrase parse()
    {
        const int trackCount = readHeader();
        std::size_t position = headerEnd;
        // A track starts where the one before it ended. Bytes after the last declared track are
        // not looked at.
        for (int track = 0; track < trackCount; ++track)
            position = readTrackChunk(position);
        return finish();
    }

private:
    // Borrowed, not copied: the caller's bytes must outlive the parse.
    const uint8_t* const file;
    const std::size_t fileSize;
    std::size_t headerEnd = 0;
    uint32_t division = 0;
    double divisionAsDouble = 0.0;
    uint64_t tickLimit = 0;

    Phrase phrase;
    PendingNoteOns pending;
    // Starts at the largest value so that the first tempo event read is accepted whatever its
    // tick.
    uint64_t chosenTempoTick = std::numeric_limits<uint64_t>::max();
    int tempoCount = 0;
    bool nonNoteSeen = false;
    bool drumSeen = false;

    int readHeader()
    {
        // The size checks come in stages so that four wrong leading bytes are reported as not
        // being MIDI even in a very short file.
        if (fileSize < 4)
            fail(kMidiIncomplete);
        if (std::memcmp(file, "MThd", 4) != 0)
            fail(kMidiNotMidi);
        if (fileSize < 8)
            fail(kMidiIncomplete);
        const uint32_t length = readBigEndian(file + 4, 4);
        if (length < 6 || length > 1024)
            fail(kMidiBadHeader);
        if (fileSize < 14)
            fail(kMidiIncomplete);
        const uint32_t format = readBigEndian(file + 8, 2);
        const uint32_t trackCount = readBigEndian(file + 10, 2);
        division = readBigEndian(file + 12, 2);
        // A set top bit in the division means SMPTE time instead of ticks per quarter note.
        // Refusing it and zero leaves 1 to 32767, so later divisions by it are defined.
        if (format > 1 || trackCount < 1 || trackCount > kMaxTracks || division == 0 || (division & 0x8000) != 0)
            fail(kMidiUnsupportedFormat);
        if (fileSize < std::size_t(length) + 8)
            fail(kMidiIncompleteEvent);
        // Headers longer than the usual 6 bytes are skipped as a whole; a length of 6 puts the
        // first track at byte 14.
        headerEnd = std::size_t(length) + 8;
        divisionAsDouble = division;
        tickLimit = uint64_t(division) * kMaxTrackBeats;
        phrase = Phrase();
        return static_cast<int>(trackCount);
    }

    // Returns the position right after the chunk.
    std::size_t readTrackChunk(std::size_t position)
    {
        // The position is at most fileSize here, because the header and the previous chunk were
        // checked against it. The unsigned subtraction therefore cannot wrap, which adding to the
        // position would not guarantee as plainly.
        if (fileSize - position < 4)
            fail(kMidiIncomplete);
        if (std::memcmp(file + position, "MTrk", 4) != 0)
            fail(kMidiMissingTrack);
        position += 4;
        if (fileSize - position < 4)
            fail(kMidiIncomplete);
        const uint32_t length = readBigEndian(file + position, 4);
        position += 4;
        if (length > fileSize - position)
            fail(kMidiBadLength);
        const uint64_t trackEndTick = readEvents(file + position, file + position + length);
        // Closing here keeps a note-on from being matched by a note-off of a later track, whose
        // ticks start again at zero.
        closePendingNotes(trackEndTick);
        return position + length;
    }

    // A variable-length quantity of at most four bytes.
    static uint32_t readVariableLength(const uint8_t*& p, const uint8_t* end)
    {
        // Each byte adds seven bits: 83 60 gives 3 * 128 + 96 = 480. A fourth byte that still has
        // its top bit set is refused after the loop.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p == end)
                fail(kMidiIncomplete);
            const uint8_t byte = *p++;
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return value;
        }
        fail(kMidiBadDelta);
    }

    static uint8_t readDataByte(const uint8_t*& p, const uint8_t* end)
    {
        if (p == end)
            fail(kMidiIncomplete);
        const uint8_t byte = *p++;
        if (byte > 127)
            fail(kMidiBadData);
        return byte;
    }

    // Returns the track's tick where it ended.
    uint64_t readEvents(const uint8_t* p, const uint8_t* end)
    {
        uint64_t tick = 0;
        int runningStatus = -1;
        while (p < end) {
            tick += readVariableLength(p, end);
            // Checked after every delta, so the tick fits the 32 bits that a pending note-on
            // stores.
            if (tick > tickLimit)
                fail(kMidiTrackTooLong);
            if (p == end)
                fail(kMidiIncomplete);
            const uint8_t byte = *p++;

            // A byte below 0x80 is already the first data byte of a message that reuses the
            // previous status, so it is handed on instead of being read again.
            if (byte < 0x80) {
                if (runningStatus < 0)
                    fail(kMidiBadRunningStatus);
                readChannelMessage(static_cast<uint8_t>(runningStatus), byte, true, p, end, tick);
                continue;
            }
            if (byte < 0xF0) {
                readChannelMessage(byte, 0, false, p, end, tick);
                runningStatus = byte;
                continue;
            }
            if (byte == 0xF0 || byte == 0xF7) {
                const uint32_t length = readVariableLength(p, end);
                if (length > std::size_t(end - p))
                    fail(kMidiIncompleteEvent);
                p += length;
                nonNoteSeen = true;
                // After a system exclusive event the next channel message must bring its own
                // status byte; meta events do the same below.
                runningStatus = -1;
                continue;
            }
            if (byte != 0xFF)
                fail(kMidiUnsupportedSystemEvent);

            if (p == end)
                fail(kMidiIncomplete);
            const uint8_t type = *p++;
            const uint32_t length = readVariableLength(p, end);
            if (length > std::size_t(end - p))
                fail(kMidiIncompleteMeta);
            // A tempo or time signature of unexpected length falls through to the skip below, like
            // an unknown meta type.
            if (type == 0x51 && length == 3)
                readTempo(readBigEndian(p, 3), tick);
            else if (type == 0x58 && length == 4)
                readTimeSignature(p[0], p[1]);
            else if (type == 0x2F)
                return tick; // end of track: whatever follows in the chunk is ignored
            p += length;
            runningStatus = -1;
        }
        return tick;
    }

    void readChannelMessage(uint8_t status, uint8_t firstByte, bool runningStatusUsed, const uint8_t*& p,
                            const uint8_t* end, uint64_t tick)
    {
        const uint8_t data1 = runningStatusUsed ? firstByte : readDataByte(p, end);
        const int type = status & 0xF0;
        // Program change and channel pressure carry one data byte. Reading a second would swallow
        // the start of the next event.
        if (type == 0xC0 || type == 0xD0) {
            nonNoteSeen = true;
            return;
        }
        const uint8_t data2 = readDataByte(p, end);
        // Channel 2 with pitch 60 becomes key 2 * 128 + 60 = 316; completeNote splits it again by
        // division and remainder.
        const int key = (status & 0x0F) * 128 + data1;
        // A note-on with velocity zero counts as a note-off and takes the branch below.
        if (type == 0x90 && data2 > 0) {
            if (!pending.push(key, {static_cast<uint32_t>(tick), data2}))
                fail(kMidiTooManyOverlaps);
        } else if (type == 0x80 || type == 0x90) {
            // A note-off with nothing pending is ignored. With several pending, the oldest ends
            // first.
            if (!pending.empty(key))
                completeNote(key, tick, pending.popOldest(key));
        } else {
            nonNoteSeen = true;
        }
    }

    void readTempo(uint32_t microsecondsPerQuarter, uint64_t tick)
    {
        if (microsecondsPerQuarter == 0)
            fail(kMidiBadTempo);
        ++tempoCount;
        // The strict comparison keeps the first one read when two tempos share a tick, also across
        // tracks. 500000 microseconds per quarter give 120 beats per minute.
        if (tick < chosenTempoTick) {
            chosenTempoTick = tick;
            phrase.tempo = 60000000.0 / microsecondsPerQuarter;
        }
    }

    void readTimeSignature(uint8_t numerator, uint8_t denominatorExponent)
    {
        // Out-of-range values become 4 instead of failing the file. The denominator is stored as a
        // power of two: an exponent of 3 gives 8, and 5 gives the largest accepted, 32.
        phrase.timeSigNumerator = (numerator >= 1 && numerator <= 32) ? numerator : 4;
        phrase.timeSigDenominator = denominatorExponent < 6 ? (1 << denominatorExponent) : 4;
    }

    void completeNote(int key, uint64_t offTick, PendingNoteOn noteOn)
    {
        const int channel = key / 128;
        // Drum notes leave before the limits below, so they count toward neither the phrase length
        // nor the number of notes.
        if (channel == kDrumChannel) {
            drumSeen = true;
            return;
        }
        PhraseNote note;
        note.start = noteOn.tick / divisionAsDouble;
        // The off tick is not before the on tick, since both come from one track. A note ended on
        // its own tick gets one tick. At 480 ticks per beat, 960 to 1200 gives start 2.0 and
        // length 0.5.
        note.length = std::max((offTick - noteOn.tick) / divisionAsDouble, 1.0 / divisionAsDouble);
        note.pitch = key % 128;
        note.velocity = noteOn.velocity;
        note.channel = channel;
        if (note.start + note.length > kMaxPhraseBeats)
            fail(kMidiTooLong);
        if (phrase.notes.size() == kMaxNotes)
            fail(kMidiTooManyNotes);
        phrase.notes.push_back(note);
    }

    // A note never switched off lasts to the end of its track, but at least a quarter of a beat and a tick, so a
    // note-on at the very end of a track still sounds.
    void closePendingNotes(uint64_t trackEndTick)
    {
        if (!pending.anyPending())
            return;
        // At division 480 this is 121 ticks, and the added tick keeps it above zero for divisions
        // below 4.
        const uint64_t shortest = division / 4 + 1;
        for (int key = 0; key < kKeyCount; ++key) {
            while (!pending.empty(key)) {
                const PendingNoteOn noteOn = pending.popOldest(key);
                completeNote(key, std::max(trackEndTick, noteOn.tick + shortest), noteOn);
            }
        }
    }

    Phrase finish()
    {
        // Reached with no melodic note, whether the file held drum notes or no notes.
        if (phrase.notes.empty())
            fail(kMidiOnlyDrums);
        // Tracks were appended one after another, so starts are out of order here. Stability keeps
        // notes with equal starts in the order they were completed, which makes the ids
        // repeatable.
        std::stable_sort(phrase.notes.begin(), phrase.notes.end(),
                         [](const PhraseNote& a, const PhraseNote& b) { return a.start < b.start; });
        for (std::size_t i = 0; i < phrase.notes.size(); ++i)
            phrase.notes[i].id = static_cast<uint32_t>(i);
        if (nonNoteSeen)
            phrase.notice += kNoticeOnlyNotes;
        if (tempoCount >= 2)
            phrase.notice += kNoticeFirstTempoOnly;
        if (drumSeen)
            phrase.notice += kNoticeDrumsSkipped;
        // A member is not moved implicitly on return. The move leaves this Parser spent, so it
        // serves for one parse.
        return std::move(phrase);
    }
};

} // namespace

std::vector<uint8_t> readMidiFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    switch (files::readFile(path, kMaxMidiFileBytes, bytes)) {
    case files::ReadOutcome::read:
        return bytes;
    case files::ReadOutcome::cannotOpen:
        fail(kMidiCannotOpen);
    case files::ReadOutcome::cannotRead:
        fail(kMidiCannotReadAll);
    // Leaves the switch so that the function ends in a call that does not return.
    case files::ReadOutcome::tooLarge:
        break;
    }
    fail(kMidiTooBig);
}

Phrase parseMidiFile(const uint8_t* data, std::size_t size)
{
    return Parser(data, size).parse();
}

Phrase parseMidiFile(const std::vector<uint8_t>& bytes)
{
    return parseMidiFile(bytes.data(), bytes.size());
}

} // namespace korvane
