/*
 * Queues a block's outgoing MIDI in a fixed array and keeps two sets of sounding notes, one for
 * the phrase and one for the passed-through input. Phrase and input notes share the same path:
 * noteOn and noteOff check the tracker, queue through push, and update the tracker only once push
 * has accepted the event. A release that runs out of room leaves its remaining notes tracked, so
 * calling it again in a later block continues from there.
 */
#include "MidiOutput.hpp"

namespace korvane {

void NoteTracker::add(int32_t channel, int32_t pitch) noexcept
{
    const int32_t k = key(channel, pitch);
    // A key is listed once at most, and the full check keeps every index at 127 or below, clear of
    // the kAbsent marker.
    if (slot[k] != kAbsent || full())
        return;
    slot[k] = static_cast<uint8_t>(soundingCount);
    keys[static_cast<std::size_t>(soundingCount++)] = static_cast<int16_t>(k);
}

void NoteTracker::remove(int32_t channel, int32_t pitch) noexcept
{
    const int32_t k = key(channel, pitch);
    const uint8_t at = slot[k];
    if (at == kAbsent)
        return;
    // The last key takes the freed place.
    const int16_t last = keys[static_cast<std::size_t>(--soundingCount)];
    keys[at] = last;
    slot[last] = at;
    // Must come last: when the removed key is itself the last one, the line above has just marked
    // it present again.
    slot[k] = kAbsent;
}

void NoteTracker::clear() noexcept
{
    for (int32_t i = 0; i < soundingCount; ++i)
        slot[keys[static_cast<std::size_t>(i)]] = kAbsent;
    soundingCount = 0;
}

bool MidiOutput::push(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2, uint8_t size,
                      bool reserved) noexcept
{
    // Ordinary events stop at 768 queued (1024 - 256), while note-offs may go on to 1024.
    const uint32_t limit = reserved ? kCapacity : kCapacity - kReserve;
    if (eventCount >= limit)
        return false;
    MidiOutEvent& event = events[eventCount++];
    event.frame = frame;
    event.size = size;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return true;
}

void MidiOutput::keepUnsent(uint32_t sent) noexcept
{
    if (sent >= eventCount) {
        eventCount = 0;
        return;
    }
    uint32_t kept = 0;
    for (uint32_t i = sent; i < eventCount; ++i) {
        // Copying forward is sound because kept never passes i: with 3 of 5 sent, events 3 and 4
        // move to 0 and 1.
        events[kept] = events[i];
        events[kept++].frame = 0;
    }
    eventCount = kept;
}

void MidiOutput::noteOn(NoteTracker& notes, uint32_t frame, int32_t channel, int32_t pitch, int32_t velocity) noexcept
{
    if (pitch < 0 || pitch > 127 || velocity <= 0)
        return;
    if (notes.sounding(channel, pitch))
        noteOff(notes, frame, channel, pitch);
    // A note that could not be tracked or sent is not sent at all: it could not be ended.
    if (notes.full())
        return;
    const auto status = static_cast<uint8_t>(0x90 | (channel & 0x0F));
    if (push(frame, status, static_cast<uint8_t>(pitch), static_cast<uint8_t>(velocity > 127 ? 127 : velocity), 3,
             false))
        notes.add(channel, pitch);
}

void MidiOutput::noteOff(NoteTracker& notes, uint32_t frame, int32_t channel, int32_t pitch) noexcept
{
    // The range check comes first because key() masks the pitch: 128 would be looked up as 0.
    if (pitch < 0 || pitch > 127 || !notes.sounding(channel, pitch))
        return;
    if (push(frame, static_cast<uint8_t>(0x80 | (channel & 0x0F)), static_cast<uint8_t>(pitch), 0, 3, true))
        notes.remove(channel, pitch);
}

void MidiOutput::releaseAll(NoteTracker& notes, uint32_t frame) noexcept
{
    while (notes.count() > 0) {
        // The key unpacks as channel and pitch: 316 is channel 2, pitch 60.
        const int32_t k = notes.keyAt(notes.count() - 1);
        const uint32_t before = eventCount;
        noteOff(notes, frame, k >> 7, k & 0x7F);
        // No room left this block: the rest go out with the next one.
        if (eventCount == before)
            return;
    }
}

void MidiOutput::passThrough(uint32_t frame, const uint8_t* data, uint32_t size) noexcept
{
    if (data == nullptr || size == 0)
        return;
    const uint8_t status = data[0];
    const uint8_t kind = status & 0xF0;
    // Channel messages only: system messages belong to the host.
    if (kind < 0x80 || kind == 0xF0)
        return;
    const uint32_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size < needed || data[1] >= 128 || (needed == 3 && data[2] >= 128))
        return;
    const int32_t channel = status & 0x0F;
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    if (kind == 0x90 && data[2] != 0) {
        noteOn(input, frame, channel, data[1], data[2]);
    } else if (kind == 0x80 || kind == 0x90) {
        noteOff(input, frame, channel, data[1]);
    } else {
        push(frame, status, data[1], needed == 3 ? data[2] : 0, static_cast<uint8_t>(needed), false);
        // All notes off and all sound off end what passed through on that channel as far as the tracker knows.
        if (kind == 0xB0 && (data[1] == 120 || data[1] == 123)) {
            // Runs backwards because remove moves the last key into the freed place, and that key
            // has already been checked.
            for (int32_t i = input.count() - 1; i >= 0; --i) {
                const int32_t k = input.keyAt(i);
                if ((k >> 7) == channel)
                    input.remove(channel, k & 0x7F);
            }
        }
    }
}

} // namespace korvane
