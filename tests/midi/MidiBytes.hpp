/*
 * Builds MIDI files in memory from nested pieces: events are joined into a track's data, chunk
 * puts an id and a length before it, and midiFile places the header in front. Each piece is a
 * plain byte vector, so a test can splice in raw or broken bytes anywhere. Values are not checked,
 * which lets the cases write illegal ones.
 */
#pragma once

// Small builders for hand-made Standard MIDI File fixtures: a case reads as the file's layout.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so a chain of additions keeps extending one temporary. Bytes is
// only an alias of a std::vector, so callers outside this namespace need a using directive to find
// the operator.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// The highest byte comes first: 480 in two bytes is 01 E0. Bits above the given width are dropped.
inline Bytes bigEndian(uint32_t value, int bytes)
{
    Bytes out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
    return out;
}

inline Bytes vlq(uint32_t value)
{
    // Seven bits per byte, built from the last byte forwards; all but the last carry 0x80. For 480
    // the low part is 0x60 and the rest is 3, which gives 83 60. Zero still gives one byte.
    Bytes out{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

inline Bytes header(uint32_t format, uint32_t tracks, uint32_t division, uint32_t length = 6)
{
    Bytes out =
        text("MThd") + bigEndian(length, 4) + bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2);
    // A length above 6 gets zero bytes to match; a smaller one changes only the length field, and
    // the six bytes of fields stay.
    out.resize(out.size() + (length > 6 ? length - 6 : 0), 0);
    return out;
}

inline Bytes chunk(const std::string& id, const Bytes& data)
{
    return text(id) + bigEndian(uint32_t(data.size()), 4) + data;
}
inline Bytes track(const Bytes& events)
{
    return chunk("MTrk", events);
}

// A whole file: header for the given tracks, then the tracks.
inline Bytes midiFile(uint32_t division, std::initializer_list<Bytes> tracks, uint32_t format = 1)
{
    Bytes out = header(format, uint32_t(tracks.size()), division);
    for (const Bytes& t : tracks)
        out = out + track(t);
    return out;
}

// Events, each with its delta time.
inline Bytes noteOn(uint32_t delta, int channel, int pitch, int velocity)
{
    return vlq(delta) + Bytes{uint8_t(0x90 | channel), uint8_t(pitch), uint8_t(velocity)};
}
inline Bytes noteOff(uint32_t delta, int channel, int pitch)
{
    return vlq(delta) + Bytes{uint8_t(0x80 | channel), uint8_t(pitch), 0x40};
}
inline Bytes controller(uint32_t delta, int channel, int number, int value)
{
    return vlq(delta) + Bytes{uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)};
}
inline Bytes meta(uint32_t delta, uint8_t type, const Bytes& data)
{
    return vlq(delta) + Bytes{0xFF, type} + vlq(uint32_t(data.size())) + data;
}
inline Bytes tempo(uint32_t delta, uint32_t microsecondsPerQuarter)
{
    return meta(delta, 0x51, bigEndian(microsecondsPerQuarter, 3));
}
inline Bytes timeSignature(uint32_t delta, uint8_t numerator, uint8_t denominatorExponent)
{
    return meta(delta, 0x58, {numerator, denominatorExponent, 24, 8});
}
inline Bytes endOfTrack(uint32_t delta = 0)
{
    return meta(delta, 0x2F, {});
}
inline Bytes sysex(uint32_t delta, const Bytes& data)
{
    // The closing 0xF7 is not added, so the caller puts it in the data.
    return vlq(delta) + Bytes{0xF0} + vlq(uint32_t(data.size())) + data;
}

// A track of one note of the given channel, pitch and length in ticks.
inline Bytes oneNote(int channel, int pitch, uint32_t lengthTicks, uint32_t startTicks = 0)
{
    return noteOn(startTicks, channel, pitch, 100) + noteOff(lengthTicks, channel, pitch);
}

} // namespace korvane::test
