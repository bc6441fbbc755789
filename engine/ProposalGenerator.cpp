#include "ProposalGenerator.hpp"

#include "ChordCompletion.hpp"
#include "NoteHash.hpp"
#include "PlaybackEvents.hpp"
#include "Scale.hpp"
#include "SettingValue.hpp"
#include "TimeOrder.hpp"
#include "UserError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {

constexpr double kMinLength = 1.0 / 960.0; // one tick of the exported file
constexpr double kMaxLength = 16.0;
constexpr double kSameOnset = 0.001; // notes of one pitch closer than this are one onset and do not cut each other
constexpr double kMinLoopLength = 0.25;

constexpr int32_t kStyleSimple = 0;
constexpr int32_t kStyleRhythmic = 1;
constexpr int32_t kStyleSoft = 2;
constexpr int32_t kStyleTense = 3;

struct Recipe {
    int32_t proposal;
    int32_t key;
    int32_t scale;
    int32_t style;
    uint32_t seed;
    double correctShare;
    double quantizeShare;
    double swingOffset;
    double preserveShare;
    double lengthValue;
    double grid;
};

Recipe readRecipe(const GenerationSettings& settings, int32_t proposal)
{
    Recipe recipe;
    recipe.proposal = proposal;
    recipe.key = wholeSetting(settings, kSettingKey);
    recipe.scale = wholeSetting(settings, kSettingScale);
    recipe.style = wholeSetting(settings, kSettingStyle);
    recipe.seed = static_cast<uint32_t>(wholeSetting(settings, kSettingSeed));
    recipe.correctShare = static_cast<double>(settings.values[kSettingCorrect]) * 0.01;
    recipe.quantizeShare = static_cast<double>(settings.values[kSettingQuantize]) * 0.01;
    recipe.swingOffset = static_cast<double>(settings.values[kSettingSwing]) * 0.01 * 0.5;
    // Single precision on purpose: it settles the notes whose r lies exactly on 20, 40, 60 or 80 % (they count as
    // above the share) and makes 100 % exactly 1.0.
    const float preserveShare = settings.values[kSettingPreserve] * 0.01f;
    recipe.preserveShare = static_cast<double>(preserveShare);
    recipe.lengthValue = static_cast<double>(settings.values[kSettingLength]);
    recipe.grid = proposal == 3 && recipe.style == kStyleRhythmic ? 0.25 : 0.5;
    return recipe;
}

int32_t degreeStep(const Recipe& recipe, uint32_t h)
{
    int32_t step = 0;
    if (recipe.proposal == 2)
        step = (h & 0x20000u) != 0 ? 1 : -1;
    else
        step = static_cast<int32_t>((h >> 18) % 5) - 2;
    if (recipe.style == kStyleSimple)
        step = (step > 0) - (step < 0);
    else if (recipe.style == kStyleTense && recipe.proposal == 3)
        step *= 2;
    return step;
}

void applyIntention(PhraseNote& note, int32_t style)
{
    switch (style) {
    case kStyleSimple:
        note.length = std::max(std::round(note.length / 0.5) * 0.5, 0.125);
        break;
    case kStyleSoft:
        note.length = std::min(note.length * 1.15, 8.0);
        note.velocity = note.velocity < 34 ? 25 : note.velocity - 8;
        break;
    case kStyleTense:
        note.velocity = note.velocity >= 115 ? 120 : note.velocity + 5;
        break;
    default:
        break;
    }
}

bool isOdd(double wholeNumber)
{
    if (std::fabs(wholeNumber) < 1.0e15)
        return (static_cast<int64_t>(wholeNumber) & 1) != 0;
    return std::fmod(wholeNumber, 2.0) != 0.0;
}

void processNote(PhraseNote& note, const Recipe& recipe)
{
    const NoteHash hash = noteHash(note.id, static_cast<uint32_t>(recipe.proposal), recipe.seed);
    const int32_t sourcePitch = note.pitch;

    if (recipe.correctShare > hash.r)
        note.pitch = snapToScale(sourcePitch, recipe.key, recipe.scale, recipe.proposal == 3 ? 1 : 0);

    const bool varied = recipe.proposal >= 2 && hash.r > recipe.preserveShare;
    if (varied) {
        const int32_t moved = moveByDegrees(note.pitch, degreeStep(recipe, hash.h), recipe.key, recipe.scale);
        // A move that lands more than an octave from the played note is a jump, not a variation.
        if (std::llabs(static_cast<int64_t>(moved) - sourcePitch) > 12)
            note.pitch = snapToScale(sourcePitch, recipe.key, recipe.scale, 0);
        else
            note.pitch = moved;
    }

    const double gridSteps = std::round(note.start / recipe.grid);
    double target = recipe.grid * gridSteps;
    if (recipe.grid == 0.5 && isOdd(gridSteps))
        target += recipe.swingOffset;
    if (recipe.proposal == 2 && recipe.style == kStyleRhythmic && varied && (hash.h & 0x100000u) != 0)
        target += 0.25;
    note.start = std::clamp(note.start + recipe.quantizeShare * (target - note.start), 0.0, kLastStart);

    note.length = std::clamp(note.length * recipe.lengthValue * 0.01, kMinLength, kMaxLength);
    if (varied)
        applyIntention(note, recipe.style);
    note.length = std::min(note.length, kProposalEnd - note.start);
}

bool startsEarlier(const PhraseNote& a, const PhraseNote& b)
{
    return a.start < b.start;
}

bool startsEarlierOrLower(const PhraseNote& a, const PhraseNote& b)
{
    return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
}

// Notes grouped by pitch and channel, each group in phrase order.
std::vector<uint32_t> groupByPitchAndChannel(const std::vector<PhraseNote>& notes)
{
    std::vector<uint32_t> order(notes.size());
    const bool midiRange = std::all_of(notes.begin(), notes.end(), [](const PhraseNote& note) {
        return note.pitch >= 0 && note.pitch < 128 && note.channel >= 0 && note.channel < 16;
    });
    if (!midiRange) {
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&notes](uint32_t a, uint32_t b) {
            return notes[a].channel != notes[b].channel ? notes[a].channel < notes[b].channel
                                                        : notes[a].pitch < notes[b].pitch;
        });
        return order;
    }
    // Counting sort over the 2048 MIDI pitch-channel pairs.
    std::vector<uint32_t> offsets(16 * 128 + 1, 0);
    for (const PhraseNote& note : notes)
        ++offsets[note.channel * 128 + note.pitch + 1];
    for (size_t k = 1; k < offsets.size(); ++k)
        offsets[k] += offsets[k - 1];
    for (size_t i = 0; i < notes.size(); ++i)
        order[offsets[notes[i].channel * 128 + notes[i].pitch]++] = static_cast<uint32_t>(i);
    return order;
}

// A note is cut where the next note of its pitch and channel begins, so one key never sounds twice at once.
// With the notes ordered by start, the note that cuts a is the first later one of its pitch and channel that
// starts more than kSameOnset after a; it cuts only if it starts before a ends.
void trimOverlaps(std::vector<PhraseNote>& notes, const std::set<uint32_t>& lockedIds)
{
    const std::vector<uint32_t> order = groupByPitchAndChannel(notes);
    size_t groupStart = 0;
    while (groupStart < order.size()) {
        const PhraseNote& first = notes[order[groupStart]];
        size_t groupEnd = groupStart + 1;
        while (groupEnd < order.size() && notes[order[groupEnd]].pitch == first.pitch &&
               notes[order[groupEnd]].channel == first.channel)
            ++groupEnd;

        size_t cutter = groupStart;
        for (size_t i = groupStart; i < groupEnd; ++i) {
            PhraseNote& note = notes[order[i]];
            cutter = std::max(cutter, i + 1);
            while (cutter < groupEnd && !(notes[order[cutter]].start > note.start + kSameOnset))
                ++cutter;
            if (cutter == groupEnd || lockedIds.count(note.id) != 0)
                continue;
            const double cutStart = notes[order[cutter]].start;
            if (cutStart < note.start + note.length)
                note.length = cutStart - note.start;
        }
        groupStart = groupEnd;
    }
}

// Stable order by start. Quantizing keeps most phrases in order, so the check usually saves the sort; otherwise
// the permutation is applied in place, cycle by cycle, to spare a second copy of the notes.
void orderByStart(std::vector<PhraseNote>& notes)
{
    if (std::is_sorted(notes.begin(), notes.end(), startsEarlier))
        return;
    std::vector<uint32_t> order = stableOrderByTime(notes.size(), [&notes](size_t i) { return notes[i].start; });
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i)
            continue;
        const PhraseNote held = notes[i];
        size_t hole = i;
        while (order[hole] != i) {
            const size_t from = order[hole];
            notes[hole] = notes[from];
            order[hole] = static_cast<uint32_t>(hole);
            hole = from;
        }
        notes[hole] = held;
        order[hole] = static_cast<uint32_t>(hole);
    }
}

// Stable order by start and then pitch for notes that are already ordered by start.
void orderByStartAndPitch(std::vector<PhraseNote>& notes)
{
    if (std::is_sorted(notes.begin(), notes.end(), startsEarlierOrLower))
        return;
    auto run = notes.begin();
    while (run != notes.end()) {
        const auto runEnd =
            std::find_if(run, notes.end(), [&run](const PhraseNote& note) { return note.start != run->start; });
        std::stable_sort(run, runEnd, [](const PhraseNote& a, const PhraseNote& b) { return a.pitch < b.pitch; });
        run = runEnd;
    }
}

// The melody is ordered by start and pitch, the chord notes too, bar by bar. Merging from the back, melody first
// on a tie, gives what a stable sort of the melody followed by the chords would.
void mergeChords(std::vector<PhraseNote>& notes, const std::vector<PhraseNote>& chordNotes)
{
    size_t melody = notes.size();
    size_t chord = chordNotes.size();
    notes.resize(melody + chord);
    size_t slot = notes.size();
    while (chord > 0) {
        if (melody > 0 && startsEarlierOrLower(chordNotes[chord - 1], notes[melody - 1]))
            notes[--slot] = notes[--melody];
        else
            notes[--slot] = chordNotes[--chord];
    }
}

} // namespace

void generateProposalInto(const Phrase& source, const GenerationSettings& settings, int32_t proposal, Phrase& result)
{
    const bool chords = proposal >= 1 && proposal <= 3 && settings.values[kSettingChords] > 0.5f;
    result.tempo = static_cast<double>(settings.values[kSettingTempo]);
    result.timeSigNumerator = source.timeSigNumerator;
    result.timeSigDenominator = source.timeSigDenominator;
    result.notice = source.notice;
    // Room for the chords from the start, so that adding them moves no melody note to new memory.
    result.notes.reserve(source.notes.size() + (chords ? kMaxChordNotes : 0));
    result.notes.assign(source.notes.begin(), source.notes.end());
    if (proposal < 1 || proposal > 3)
        return;

    const Recipe recipe = readRecipe(settings, proposal);
    for (PhraseNote& note : result.notes)
        if (settings.lockedIds.count(note.id) == 0)
            processNote(note, recipe);

    orderByStart(result.notes);
    trimOverlaps(result.notes, settings.lockedIds);

    std::vector<PhraseNote> chordNotes;
    if (chords)
        chordNotes = completeChords(result, source, settings);

    orderByStartAndPitch(result.notes);
    if (result.notes.size() + chordNotes.size() > kMaxProposalNotes)
        throw UserError(kChordsTooLarge);
    mergeChords(result.notes, chordNotes);
}

Phrase generateProposal(const Phrase& source, const GenerationSettings& settings, int32_t proposal)
{
    Phrase result;
    generateProposalInto(source, settings, proposal, result);
    return result;
}

void buildProposalSetInto(const Phrase& source, const GenerationSettings& settings, ProposalSet& set)
{
    for (int i = 0; i < kPhraseCount; ++i) {
        Phrase& phrase = set.phrases[i];
        if (i == 0)
            phrase = source;
        else
            generateProposalInto(source, settings, i, phrase);
        phrase.tempo = static_cast<double>(settings.values[kSettingTempo]);
        buildPlaybackEventsInto(phrase, set.events[i]);
        set.lengthBeats[i] = std::max(phraseEnd(phrase), kMinLoopLength);
    }
}

ProposalSet buildProposalSet(const Phrase& source, const GenerationSettings& settings)
{
    ProposalSet set;
    buildProposalSetInto(source, settings, set);
    return set;
}

} // namespace korvane
