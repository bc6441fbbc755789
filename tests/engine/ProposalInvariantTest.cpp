/*
 * Runs random phrases and settings through the proposal builder and checks rules that must hold
 * whatever the input. A seed and a note count fix each case; the built set then goes through
 * checkSet, which compares its playback events with a plain reimplementation and hands the
 * generated proposals to checkProposal. The same case is built again, both fresh and into a set
 * left over from earlier cases, and all results must be identical. The failure text carries the
 * seed and the note count, which is what randomCase needs to rebuild a failing case.
 */
#include "engine/PlaybackEvents.hpp"
#include "engine/ProposalGenerator.hpp"
#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

using namespace korvane;

namespace {

struct RandomCase {
    Phrase source;
    GenerationSettings settings;
};

// All values come from one generator in a fixed order, so an added, removed or moved draw changes
// everything drawn after it, and a seed noted from an earlier failure then stands for another
// case.
RandomCase randomCase(uint32_t seed, size_t noteCount)
{
    std::mt19937 random(seed);
    // Both bounds are inclusive here, while real() excludes its upper bound.
    auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    auto real = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };

    RandomCase c;
    const std::pair<int32_t, int32_t> signatures[] = {{4, 4}, {3, 4}, {6, 8}, {1, 8}, {5, 4}, {7, 8}};
    const auto signature = signatures[uniform(0, 5)];
    c.source.timeSigNumerator = signature.first;
    c.source.timeSigDenominator = signature.second;
    c.source.tempo = uniform(30, 240);

    // A few pitches and channels make overlaps of one key common; the span varies the density.
    const int pitchLow = uniform(0, 100);
    // A range of at most 28 neighbouring pitches, within 0 to 127: the highest pitchLow, 100, plus
    // 27 is just 127.
    const int pitchHigh = std::min(127, pitchLow + uniform(0, 27));
    const int channels = uniform(1, 16);
    const double span = real(1.0, 256.0);
    for (size_t i = 0; i < noteCount; ++i) {
        double start = 0.0;
        switch (uniform(0, 3)) {
        case 0:
            start = real(0.0, span); // any fraction
            break;
        case 1:
            start = uniform(0, static_cast<int>(span * 960)) / 960.0; // on a tick
            break;
        case 2:
            // Offsets of 0, 0.0004 or 0.0008 beats stay below the 0.001 within which two onsets of
            // one key may overlap. The first note has no earlier one to pick, and uniform(0, -1)
            // would be an invalid range.
            start = i > 0 ? c.source.notes[uniform(0, static_cast<int>(i) - 1)].start + uniform(0, 2) * 0.0004
                          : 0.0; // together with another note, or just after it
            break;
        default:
            start = std::max(0.0, uniform(0, static_cast<int>(span * 2)) * 0.5 - real(0.0, 0.002)); // near a beat
            break;
        }
        // No note starts later than one tick before beat 256, the limit checkProposal sets for
        // unlocked notes. Locked ones are returned as played.
        start = std::min(start, 256.0 - 1.0 / 960.0);
        // About one note in nine is long, up to 40 beats, so it can span many later onsets of its
        // key or run past beat 256.
        const double length = uniform(0, 8) == 0 ? real(4.0, 40.0) : real(1.0 / 960.0, 3.0);
        // The id equals the index in the source, and checkProposal relies on that to find the
        // played note. The braces also fix the order of the draws, left to right, which plain
        // function arguments would not.
        c.source.notes.push_back({start, length, uniform(pitchLow, pitchHigh), uniform(1, 127),
                                  uniform(0, channels - 1), static_cast<uint32_t>(i), 0});
    }

    GenerationSettings& s = c.settings;
    s.values[kSettingKey] = uniform(0, 11);
    s.values[kSettingScale] = uniform(0, 3);
    s.values[kSettingCorrect] = static_cast<float>(real(0.0, 100.0));
    s.values[kSettingQuantize] = static_cast<float>(real(0.0, 100.0));
    s.values[kSettingSwing] = static_cast<float>(real(0.0, 60.0));
    s.values[kSettingLength] = static_cast<float>(real(25.0, 175.0));
    s.values[kSettingPreserve] = static_cast<float>(real(0.0, 100.0));
    s.values[kSettingStyle] = uniform(0, 3);
    s.values[kSettingChords] = uniform(0, 1);
    s.values[kSettingSeed] = uniform(0, 9999);
    s.values[kSettingTempo] = uniform(30, 240);
    const int lockShare = uniform(0, 3) * 10; // percent of notes locked
    for (const PhraseNote& note : c.source.notes)
        if (uniform(0, 99) < lockShare)
            s.lockedIds.insert(note.id);
    return c;
}

// The playback list exactly as the rules read: on and off per note, then one stable sort.
std::vector<PlaybackEvent> plainEvents(const Phrase& phrase)
{
    std::vector<PlaybackEvent> events;
    for (const PhraseNote& note : phrase.notes) {
        events.push_back({note.start, note.pitch, note.velocity, note.channel, 1});
        events.push_back({note.start + note.length, note.pitch, 0, note.channel, 0});
    }
    // At equal times the note-off (0) comes before the note-on (1): a note from 0.0 to 1.0 is
    // released before the same key sounds again at 1.0. Remaining ties keep the order of the
    // phrase, which is why the sort has to be stable.
    std::stable_sort(events.begin(), events.end(), [](const PlaybackEvent& a, const PlaybackEvent& b) {
        return a.time < b.time || (a.time == b.time && a.noteOn < b.noteOn);
    });
    return events;
}

// An ASSERT that fails leaves only this function, so the caller goes on; the test itself looks for
// failures after checkSet.
void checkProposal(const Phrase& proposal, int k, const RandomCase& c, const std::string& where)
{
    const GenerationSettings& settings = c.settings;
    const bool chords = settings.values[kSettingChords] > 0.5f;
    ASSERT_LE(proposal.notes.size(), kMaxProposalNotes) << where;
    // The tempo comes from the settings; the source has its own, drawn separately, so mixing the
    // two up would show.
    EXPECT_EQ(proposal.tempo, static_cast<double>(settings.values[kSettingTempo])) << where;
    EXPECT_EQ(proposal.timeSigNumerator, c.source.timeSigNumerator) << where;

    std::vector<int> seen(c.source.notes.size(), 0);
    uint32_t chordCount = 0;
    for (size_t i = 0; i < proposal.notes.size(); ++i) {
        const PhraseNote& note = proposal.notes[i];
        // Built only when a check fails.
        auto at = [&] { return where + ", note " + std::to_string(i) + " id " + std::to_string(note.id); };
        if (i > 0) {
            const PhraseNote& before = proposal.notes[i - 1];
            // Notes are ordered by start, then pitch. The overlap check further down searches the
            // starts of each key with a binary search and depends on this order, hence the ASSERT.
            ASSERT_TRUE(before.start < note.start || (before.start == note.start && before.pitch <= note.pitch))
                << at();
        }
        // Chord notes have no played note to compare with, so they get their own checks and skip
        // the rest. Their ids start at 10000, above the largest source id here, 8191.
        if (note.chord == 1) {
            ASSERT_TRUE(chords) << at();
            EXPECT_EQ(note.channel, 1) << at();
            EXPECT_GE(note.id, 10000u) << at();
            EXPECT_EQ(note.velocity, static_cast<int32_t>(settings.values[kSettingStyle]) == 2 ? 50 : 60) << at();
            EXPECT_GE(note.length, 0.125) << at();
            ++chordCount;
            continue;
        }
        // Has to stop the function on failure, since the id indexes both seen and the source notes
        // next.
        ASSERT_LT(note.id, c.source.notes.size()) << at();
        ++seen[note.id];
        const PhraseNote& played = c.source.notes[note.id];
        // A locked note must match in every field, and the range checks below do not apply to it:
        // one played at 250 for 40 beats still ends at 290.
        if (settings.lockedIds.count(note.id) != 0) {
            EXPECT_EQ(note, played) << at();
            continue;
        }
        EXPECT_GE(note.start, 0.0) << at();
        EXPECT_LE(note.start, 256.0 - 1.0 / 960.0) << at();
        EXPECT_GT(note.length, 0.0) << at();
        EXPECT_LE(note.start + note.length, 256.0) << at();
        EXPECT_EQ(note.channel, played.channel) << at();
        EXPECT_GE(note.pitch, 0) << at();
        EXPECT_LE(note.pitch, 127) << at();
        EXPECT_LE(std::abs(note.pitch - played.pitch), 12) << at();
        EXPECT_GE(note.velocity, 1) << at();
        EXPECT_LE(note.velocity, 127) << at();
        if (k == 1) {
            EXPECT_EQ(note.velocity, played.velocity) << at();
        }
    }
    // No note of a pitch and channel may begin inside an unlocked one, apart from onsets within 0.001 beats.
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> startsByKey;
    for (const PhraseNote& note : proposal.notes)
        if (note.chord == 0)
            startsByKey[{note.pitch, note.channel}].push_back(note.start);
    for (const PhraseNote& note : proposal.notes) {
        if (note.chord != 0 || settings.lockedIds.count(note.id) != 0)
            continue;
        // Locked notes are not checked themselves, but their starts are in this list, so they
        // still cut an earlier unlocked note of the same key.
        const std::vector<double>& starts = startsByKey[{note.pitch, note.channel}];
        // Finds the first onset more than 0.001 later, which skips the note itself and those
        // nearly together with it. With onsets at 0.0, 0.0004 and 1.0, the note at 0.0 must end by
        // 1.0. The 1e-9 allows for rounding when start and length are added again.
        const auto next = std::upper_bound(starts.begin(), starts.end(), note.start + 0.001);
        if (next != starts.end()) {
            EXPECT_GE(*next, note.start + note.length - 1e-9) << where << ", id " << note.id << " overlaps a note";
        }
    }
    // Each source note appears exactly once, so none is dropped or doubled, locked or not.
    for (size_t id = 0; id < seen.size(); ++id)
        ASSERT_EQ(seen[id], 1) << where << ", source id " << id;
    EXPECT_EQ(chordCount % 3, 0u) << where;
    // Chord ids run from 10000 without gaps.
    std::vector<uint32_t> chordIds;
    for (const PhraseNote& note : proposal.notes)
        if (note.chord == 1)
            chordIds.push_back(note.id);
    // Proposal order follows time and pitch, not id, so the ids are sorted before looking for
    // gaps.
    std::sort(chordIds.begin(), chordIds.end());
    for (size_t i = 0; i < chordIds.size(); ++i)
        ASSERT_EQ(chordIds[i], 10000u + i) << where;
}

void checkSet(const ProposalSet& set, const RandomCase& c, const std::string& where)
{
    // Phrase 0 is the source itself, with its notes still in the order they were played, which
    // need not be sorted.
    EXPECT_EQ(set.phrases[0].notes, c.source.notes) << where;
    for (int k = 0; k < kPhraseCount; ++k) {
        const std::string at = where + ", phrase " + std::to_string(k);
        if (k > 0)
            checkProposal(set.phrases[k], k, c, at);
        ASSERT_EQ(set.events[k].size(), set.phrases[k].notes.size() * 2) << at;
        EXPECT_TRUE(set.events[k] == plainEvents(set.phrases[k])) << at;
        // An empty or very short phrase still loops over a quarter of a beat.
        EXPECT_EQ(set.lengthBeats[k], std::max(phraseEnd(set.phrases[k]), 0.25)) << at;
    }
}

// Compares times and lengths exactly, without tolerance, because the same input must give the same
// bits.
bool sameProposals(const ProposalSet& a, const ProposalSet& b)
{
    for (int k = 0; k < kPhraseCount; ++k)
        if (a.phrases[k].notes != b.phrases[k].notes || !(a.events[k] == b.events[k]) ||
            a.lengthBeats[k] != b.lengthBeats[k] || a.phrases[k].tempo != b.phrases[k].tempo ||
            a.phrases[k].timeSigNumerator != b.phrases[k].timeSigNumerator ||
            a.phrases[k].timeSigDenominator != b.phrases[k].timeSigDenominator ||
            a.phrases[k].notice != b.phrases[k].notice)
            return false;
    return true;
}

} // namespace

TEST(ProposalInvariants, RandomPhrases)
{
    // Mostly small phrases, a handful of large ones and two of the largest size a user can bring.
    std::vector<size_t> sizes;
    // Sizes 3, 8, 13 and so on up to 298.
    for (size_t i = 0; i < 60; ++i)
        sizes.push_back(3 + i * 5);
    for (size_t size : {700, 1500, 3000, 5000, 8192, 8192})
        sizes.push_back(size);

    // Built again into the set of the previous case: reused memory must not show through.
    ProposalSet reused;
    for (size_t n = 0; n < sizes.size(); ++n) {
        const uint32_t seed = 1000 + static_cast<uint32_t>(n);
        const RandomCase c = randomCase(seed, sizes[n]);
        const std::string where = "seed " + std::to_string(seed) + " (" + std::to_string(sizes[n]) + " notes)";
        ProposalSet set;
        try {
            set = buildProposalSet(c.source, c.settings);
        } catch (const UserError& error) {
            // No case may hit the note limit: the largest has 8192 notes, and with at most 768
            // chord notes that makes 8960, under 9000.
            FAIL() << where << ": " << error.what();
        }
        checkSet(set, c, where);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            return; // one broken case tells enough

        EXPECT_TRUE(sameProposals(set, buildProposalSet(c.source, c.settings))) << where << ": not deterministic";
        buildProposalSetInto(c.source, c.settings, reused);
        EXPECT_TRUE(sameProposals(set, reused)) << where << ": built into a used set";

        // Another variant number must change the decisions once enough notes are free to vary.
        const float correct = c.settings.values[kSettingCorrect];
        // Near 0 or 100 % correction, almost all notes get the same decision under any seed, and a
        // few free notes could agree by chance. Locked ids are all taken from the source, so the
        // subtraction cannot wrap.
        if (c.source.notes.size() - c.settings.lockedIds.size() >= 20 && correct > 10.0f && correct < 90.0f) {
            RandomCase other = c;
            // Only the seed differs from the first case. A correction of 42.7 gives seed 43, or 44
            // if the case already had 43.
            other.settings.values[kSettingSeed] = static_cast<float>((static_cast<int>(correct) + 1) % 10000);
            if (other.settings.values[kSettingSeed] == c.settings.values[kSettingSeed])
                other.settings.values[kSettingSeed] += 1.0f;
            EXPECT_FALSE(sameProposals(set, buildProposalSet(other.source, other.settings)))
                << where << ": another seed changed nothing";
        }
    }
}
