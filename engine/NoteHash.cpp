#include "NoteHash.hpp"

namespace korvane {

NoteHash noteHash(uint32_t id, uint32_t proposal, uint32_t seed)
{
    // Unsigned 32-bit arithmetic throughout: the wrap-around is part of the result.
    const uint32_t base = proposal * 7919u + seed;
    uint32_t h = id * 0x9E3779B9u + 0x85EBCA6Bu;
    h ^= base;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    NoteHash result;
    result.h = h;
    result.r = static_cast<double>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0;
    return result;
}

} // namespace korvane
