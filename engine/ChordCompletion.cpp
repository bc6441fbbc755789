#include "ChordCompletion.hpp"

#include "Scale.hpp"
#include "SettingValue.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {

constexpr double kAnchorTolerance = 0.001; // a note struck just before the bar line still anchors the bar
constexpr double kMinChordLength = 0.125;
constexpr int32_t kLowestRoot = 36;
constexpr int32_t kHighestRoot = 59;
constexpr int32_t kLowestVoice = 36;
constexpr int32_t kHighestVoice = 79;

using Voicing = std::array<int32_t, 3>;

bool startsBefore(const PhraseNote& note, double time)
{
    return note.start < time;
}

// Moves the root by whole octaves into 36..59, where a close voicing stays below the melody.
int32_t intoRootRange(int32_t pitch)
{
    int64_t root = pitch;
    if (root > kHighestRoot)
        root -= (root - kHighestRoot + 11) / 12 * 12;
    else if (root < kLowestRoot)
        root += (kLowestRoot - root + 11) / 12 * 12;
    return static_cast<int32_t>(root);
}

// Spans of the source's locked notes, to tell quickly whether any of them sounds within a bar.
class LockedSpans {
public:
    LockedSpans(const Phrase& source, const std::set<uint32_t>& lockedIds)
    {
        if (lockedIds.empty())
            return;
        std::vector<std::pair<double, double>> spans;
        for (const PhraseNote& note : source.notes)
            if (lockedIds.count(note.id) != 0)
                spans.emplace_back(note.start, note.start + note.length);
        std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double latestEnd = -HUGE_VAL;
        for (const auto& span : spans) {
            starts_.push_back(span.first);
            latestEnd = std::max(latestEnd, span.second);
            latestEndSoFar_.push_back(latestEnd);
        }
    }

    // Does a locked note start before barEnd and end after barStart?
    bool touch(double barStart, double barEnd) const
    {
        const size_t startingBefore = std::lower_bound(starts_.begin(), starts_.end(), barEnd) - starts_.begin();
        return startingBefore > 0 && latestEndSoFar_[startingBefore - 1] > barStart;
    }

private:
    std::vector<double> starts_;
    std::vector<double> latestEndSoFar_;
};

// The notes that started before a bar line and still sound at it. Only whether there are more than two matters,
// and if not, their ends; those are among the three latest ends of all notes started so far, since every other
// note of that prefix has already ended. Three running maxima replace a queue of all the ends.
class HeldNotes {
public:
    explicit HeldNotes(const std::vector<PhraseNote>& notes) : notes_(notes) {}

    void advanceTo(double barStart)
    {
        while (next_ < notes_.size() && notes_[next_].start < barStart) {
            double end = notes_[next_].start + notes_[next_].length;
            for (double& latest : latest_)
                if (end > latest)
                    std::swap(end, latest);
            ++next_;
        }
        barStart_ = barStart;
    }

    // Ends of the held notes, or more than two values when more than two notes are held.
    void heldEnds(std::vector<double>& ends) const
    {
        ends.clear();
        for (double latest : latest_)
            if (latest > barStart_)
                ends.push_back(latest);
    }

private:
    const std::vector<PhraseNote>& notes_;
    size_t next_ = 0;
    double barStart_ = 0.0;
    std::array<double, 3> latest_{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}; // latest first
};

// Sweeps the bar's start marks (held notes count from the bar line) and end marks, ends first at equal time,
// and reports whether three notes ever sound together. Counting stops at the first third note, so the sweep
// only ever tracks two pending ends.
bool soundsThreeNotes(const std::vector<PhraseNote>& notes, size_t first, size_t last, double barStart,
                      const HeldNotes& held, std::vector<double>& pending)
{
    held.heldEnds(pending);
    size_t counter = pending.size();
    if (counter > 2)
        return true;
    size_t i = first;
    while (i < last) {
        const double time = notes[i].start;
        size_t runEnd = i;
        while (runEnd < last && notes[runEnd].start == time)
            ++runEnd;

        size_t lowered = 0;
        for (size_t p = 0; p < pending.size();) {
            if (pending[p] <= time) {
                pending[p] = pending.back();
                pending.pop_back();
                ++lowered;
            } else {
                ++p;
            }
        }
        // A note too short to move its end past its start ends as it starts; its end mark sorts first.
        for (size_t j = i; j < runEnd; ++j) {
            const double end = notes[j].start + notes[j].length;
            if (end > barStart && end <= time)
                ++lowered;
        }
        counter = counter > lowered ? counter - lowered : 0;

        for (size_t j = i; j < runEnd; ++j) {
            const double end = notes[j].start + notes[j].length;
            if (!(end > barStart))
                continue;
            if (++counter > 2)
                return true;
            if (end > time)
                pending.push_back(end);
        }
        i = runEnd;
    }
    return false;
}

Voicing closestVoicing(int32_t root, int32_t third, int32_t fifth, const Voicing& previous, bool& found)
{
    Voicing best{};
    int64_t bestCost = 100000;
    found = false;
    for (int32_t shift : {0, 12, 24}) {
        const Voicing candidates[3] = {
            {root - 12 + shift, third - 12 + shift, fifth - 12 + shift},
            {root + shift, third - 12 + shift, fifth - 12 + shift},
            {root + shift, third + shift, fifth - 12 + shift},
        };
        for (Voicing candidate : candidates) {
            std::sort(candidate.begin(), candidate.end());
            if (candidate[0] < kLowestVoice || candidate[2] > kHighestVoice)
                continue;
            int64_t cost = 0;
            for (size_t v = 0; v < candidate.size(); ++v)
                cost += std::llabs(static_cast<int64_t>(candidate[v]) - previous[v]);
            if (cost < bestCost) {
                bestCost = cost;
                best = candidate;
                found = true;
            }
        }
    }
    return best;
}

} // namespace

std::vector<PhraseNote> completeChords(const Phrase& proposal, const Phrase& source, const GenerationSettings& settings)
{
    const std::vector<PhraseNote>& notes = proposal.notes;
    const int32_t key = wholeSetting(settings, kSettingKey);
    const int32_t scale = wholeSetting(settings, kSettingScale);
    // Thirds and fifths counted in the pentatonic set would skip the real third, so they come from natural minor.
    const int32_t chordScale = scale == kScaleMinorPentatonic ? kScaleNaturalMinor : scale;
    const double bar = barLength(source);
    const double maxChordLength = 0.92 * bar;
    const int32_t chordVelocity = wholeSetting(settings, kSettingStyle) == 2 ? 50 : 60;
    const double end = phraseEnd(proposal);

    const LockedSpans locked(source, settings.lockedIds);
    HeldNotes held(notes);
    std::vector<double> pending;
    Voicing previous{48, 55, 60};
    uint32_t nextId = kFirstChordId;
    std::vector<PhraseNote> chordNotes;

    int64_t barIndex = 0;
    while (chordNotes.size() < kMaxChordNotes) {
        const double barStart = static_cast<double>(barIndex) * bar;
        if (!(end > barStart))
            break;
        const double barEnd = barStart + bar;

        const auto anchor = std::lower_bound(notes.begin(), notes.end(), barStart - kAnchorTolerance, startsBefore);
        if (anchor == notes.end())
            break; // no later bar can have an anchor either
        if (!(anchor->start < barEnd)) {
            // Bars without an anchor change nothing, so go straight to the bar just before the next note (a bar
            // earlier than needed, so that rounding can never skip the note's own bar).
            const double noteBar = std::floor(anchor->start / bar);
            if (!(noteBar < 4.0e15))
                break;
            barIndex = std::max(barIndex + 1, static_cast<int64_t>(noteBar) - 2);
            continue;
        }
        if (locked.touch(barStart, barEnd)) {
            ++barIndex;
            continue;
        }
        held.advanceTo(barStart);
        const size_t first = std::lower_bound(notes.begin(), notes.end(), barStart, startsBefore) - notes.begin();
        const size_t last = std::lower_bound(notes.begin() + first, notes.end(), barEnd, startsBefore) - notes.begin();
        if (soundsThreeNotes(notes, first, last, barStart, held, pending)) {
            ++barIndex;
            continue;
        }

        const int32_t root = intoRootRange(snapToScale(anchor->pitch, key, scale, 0));
        const int32_t third = moveByDegrees(root, 2, key, chordScale);
        const int32_t fifth = moveByDegrees(root, 4, key, chordScale);
        bool found = false;
        const Voicing voicing = closestVoicing(root, third, fifth, previous, found);
        if (found) {
            previous = voicing;
            const double length = std::max(std::min(end - barStart, maxChordLength), kMinChordLength);
            for (int32_t pitch : voicing)
                chordNotes.push_back({barStart, length, pitch, chordVelocity, kChordChannel, nextId++, 1});
        }
        ++barIndex;
    }
    return chordNotes;
}

} // namespace korvane
