#pragma once

// The MIDI the plugin sends in one block, in frame order, and the notes it has turned on and not yet off, so that
// every note-on that went out gets its note-off. Fixed capacity: the audio thread fills it without allocating.

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane {

struct MidiOutEvent {
    uint32_t frame = 0;
    uint8_t size = 0;
    uint8_t data[3] = {0, 0, 0};
};

// Which notes are sounding, per (channel, pitch), with the list of them for a quick release.
class NoteTracker {
public:
    bool sounding(int32_t channel, int32_t pitch) const noexcept { return slot[key(channel, pitch)] != kAbsent; }
    int32_t count() const noexcept { return soundingCount; }
    bool full() const noexcept { return soundingCount >= kMaxSounding; }
    int32_t keyAt(int32_t index) const noexcept { return keys[static_cast<std::size_t>(index)]; }
    void add(int32_t channel, int32_t pitch) noexcept;
    void remove(int32_t channel, int32_t pitch) noexcept;
    void clear() noexcept;

    static int32_t key(int32_t channel, int32_t pitch) noexcept { return (channel & 0x0F) << 7 | (pitch & 0x7F); }

private:
    static constexpr uint8_t kAbsent = 0xFF;
    static constexpr int32_t kKeyCount = 16 * 128;
    // Never more than this many sound at once: further note-ons are not sent.
    static constexpr int32_t kMaxSounding = 128;

    std::array<uint8_t, kKeyCount> slot = filled();
    std::array<int16_t, kMaxSounding> keys{};
    int32_t soundingCount = 0;

    static std::array<uint8_t, kKeyCount> filled() noexcept
    {
        std::array<uint8_t, kKeyCount> all{};
        all.fill(kAbsent);
        return all;
    }
};

class MidiOutput {
public:
    // Room for one block's events; the last kReserve places are kept for note-offs.
    static constexpr uint32_t kCapacity = 1024;
    static constexpr uint32_t kReserve = 256;

    // The phrase's notes: a note-on already sounding is ended first, so one note-off always closes it.
    void phraseNoteOn(uint32_t frame, int32_t channel, int32_t pitch, int32_t velocity) noexcept
    {
        noteOn(phrase, frame, channel, pitch, velocity);
    }
    void phraseNoteOff(uint32_t frame, int32_t channel, int32_t pitch) noexcept
    {
        noteOff(phrase, frame, channel, pitch);
    }
    void releasePhrase(uint32_t frame) noexcept { releaseAll(phrase, frame); }

    // What arrives on the MIDI input, passed through: notes tracked like the phrase's, other channel messages
    // as they are.
    void passThrough(uint32_t frame, const uint8_t* data, uint32_t size) noexcept;
    void releaseInput(uint32_t frame) noexcept { releaseAll(input, frame); }

    // The block's events, in frame order; cleared by the owner once sent.
    uint32_t size() const noexcept { return eventCount; }
    const MidiOutEvent& operator[](uint32_t index) const noexcept { return events[index]; }
    void clearEvents() noexcept { eventCount = 0; }
    // The host took the events before `sent` and refused the rest: those go out first with the next block, at
    // its first frame, so that no note-off is lost and the tracker stays true to what the instrument heard.
    void keepUnsent(uint32_t sent) noexcept;
    // Forgets the sounding notes without sending anything.
    void forget() noexcept
    {
        phrase.clear();
        input.clear();
    }

    const NoteTracker& phraseNotes() const noexcept { return phrase; }
    const NoteTracker& inputNotes() const noexcept { return input; }

private:
    void noteOn(NoteTracker& notes, uint32_t frame, int32_t channel, int32_t pitch, int32_t velocity) noexcept;
    void noteOff(NoteTracker& notes, uint32_t frame, int32_t channel, int32_t pitch) noexcept;
    void releaseAll(NoteTracker& notes, uint32_t frame) noexcept;
    bool push(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2, uint8_t size, bool reserved) noexcept;

    std::array<MidiOutEvent, kCapacity> events{};
    uint32_t eventCount = 0;
    NoteTracker phrase;
    NoteTracker input;
};

} // namespace korvane
