#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace korvane {

struct PhraseNote {
    double start = 0.0;  // beats from the phrase start
    double length = 0.0; // beats, always > 0
    int32_t pitch = 0;
    int32_t velocity = 0;
    int32_t channel = 0;
    uint32_t id = 0;    // key of locks
    uint32_t chord = 0; // 1 for a note added by chord completion
};

inline bool operator==(const PhraseNote& a, const PhraseNote& b)
{
    return a.start == b.start && a.length == b.length && a.pitch == b.pitch && a.velocity == b.velocity &&
           a.channel == b.channel && a.id == b.id && a.chord == b.chord;
}
inline bool operator!=(const PhraseNote& a, const PhraseNote& b)
{
    return !(a == b);
}

struct Phrase {
    std::vector<PhraseNote> notes;
    double tempo = 100.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    std::string notice; // sentences ending in ". ", shown after an import or a recording
};

struct PlaybackEvent {
    double time = 0.0;
    int32_t pitch = 0;
    int32_t velocity = 0; // 0 on a note-off
    int32_t channel = 0;
    uint8_t noteOn = 0;
};

inline bool operator==(const PlaybackEvent& a, const PlaybackEvent& b)
{
    return a.time == b.time && a.pitch == b.pitch && a.velocity == b.velocity && a.channel == b.channel &&
           a.noteOn == b.noteOn;
}

constexpr int kPhraseCount = 4; // source copy plus three proposals

struct ProposalSet {
    std::array<Phrase, kPhraseCount> phrases;
    std::array<std::vector<PlaybackEvent>, kPhraseCount> events;
    std::array<double, kPhraseCount> lengthBeats{};
    // Which publication this set is, given when it is handed to the audio thread. Sets are rebuilt in the
    // memory of older ones, so an address alone can come back with other contents; kept inside the set so a
    // reader gets the set and its number in one read.
    uint64_t publication = 0;
};

// The settings the engine reads, by their place in GenerationSettings::values. The plugin's parameter table
// lists them first, in this order; a compile-time check there keeps the two in step.
enum SettingIndex : uint32_t {
    kSettingKey = 0,
    kSettingScale,
    kSettingCorrect,
    kSettingQuantize,
    kSettingSwing,
    kSettingLength,
    kSettingPreserve,
    kSettingStyle,
    kSettingChords,
    kSettingSeed,
    kSettingTempo,
    kSettingCount
};

struct GenerationSettings {
    std::array<float, kSettingCount> values{};
    std::set<uint32_t> lockedIds;
};

// The tempo range of the `tempo` parameter; imports, recordings, state texts and exports keep to it too.
constexpr double kMinTempo = 30.0;
constexpr double kMaxTempo = 240.0;

// Pulls a tempo into range; NaN passes through for the caller to judge.
inline double clampTempo(double bpm)
{
    return std::max(std::min(bpm, kMaxTempo), kMinTempo);
}

// Largest start + length over the notes, 0 for an empty phrase.
double phraseEnd(const Phrase& phrase);

// Bar length in beats: numerator * 4 / denominator, never less than one beat.
double barLength(const Phrase& phrase);

} // namespace korvane
