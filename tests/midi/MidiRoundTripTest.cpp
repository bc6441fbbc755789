/*
 * Draws pseudo-random phrases from numbered seeds, writes them with buildMidiFile, parses the
 * bytes with parseMidiFile and compares the result with the original rounded to 960 ticks a beat.
 * readBack joins the two steps and turns a UserError into its text, so refusals and successes are
 * both checked as strings; expectSameNotes runs on phrases that came back. Further tests sit on
 * the edges where the reader refuses what the writer accepts: 8192 notes, beat 256 and 128 stacked
 * notes. The seed or note count in a failure label is enough to rebuild its phrase.
 */
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

using namespace korvane;

namespace {

// Has to match the division the writer puts in the file header, or no expected position would fit
// what is read back.
constexpr int kTicks = 960;
constexpr int64_t kLastTick = 256 * kTicks;

struct TickNote {
    int64_t on, off;
    int velocity;
    // Orders by onset first, which the overlap check in expectSameNotes relies on. Notes that tie
    // on all three fields are interchangeable, so their order cannot change a comparison.
    bool operator<(const TickNote& o) const { return std::tie(on, off, velocity) < std::tie(o.on, o.off, o.velocity); }
    bool operator==(const TickNote& o) const { return on == o.on && off == o.off && velocity == o.velocity; }
};

// The notes of each (channel, pitch), on the writer's tick grid, in ascending order.
using NotesByKey = std::map<int, std::vector<TickNote>>;

TickNote onGrid(const PhraseNote& note)
{
    // The end is rounded from start + length, not from the length alone: a note from tick 10.4 to
    // 11.6 becomes 10 to 12, though its 1.2 ticks would round to 1. The floor of on + 1 keeps a
    // note of a hundredth of a tick from vanishing.
    const int64_t on = std::llround(note.start * kTicks);
    const int64_t off = std::max<int64_t>(std::llround((note.start + note.length) * kTicks), on + 1);
    return {on, off, note.velocity};
}

class PhraseMaker {
public:
    explicit PhraseMaker(unsigned seed) : random(seed) {}

    // Both bounds are included, unlike in real(), where high is left out.
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

    // A note whose grid end lies within beat 256.
    PhraseNote note(int channelLow, int channelHigh, int pitchLow, int pitchHigh, double span)
    {
        PhraseNote n;
        // Start and length are drawn again until the rounded end is at most tick 245760. A start
        // on beat 256 is thus rejected whatever its length, as the end is at least one tick later.
        do {
            switch (uniform(0, 2)) {
            case 0: // on the tick grid
                n.start = uniform(0, int(span * kTicks)) / double(kTicks);
                n.length = uniform(1, 4 * kTicks) / double(kTicks);
                break;
            case 1: // anywhere, lengths down to a fraction of a tick
                n.start = real(0.0, span);
                // Gives 0.00001 to about 5 beats, spread evenly over the orders of magnitude. The
                // shortest is about 0.01 tick, which reaches the one-tick minimum of onGrid.
                n.length = std::pow(10.0, real(-5.0, 0.7));
                break;
            default: // on sixteenths, as a quantized proposal
                n.start = uniform(0, int(span * 4)) / 4.0;
                n.length = uniform(1, 8) / 4.0;
                break;
            }
        } while (onGrid(n).off > kLastTick);
        n.pitch = uniform(pitchLow, pitchHigh);
        n.velocity = uniform(1, 127);
        n.channel = uniform(channelLow, channelHigh);
        // About one note in four counts as a chord note, so melody and chord exports usually both
        // have something to write.
        n.chord = uniform(0, 3) == 0 ? 1 : 0;
        return n;
    }

    Phrase phrase(int count, bool narrowPitches, bool drums)
    {
        Phrase p;
        const double span = real(1.0, 256.0);
        for (int i = 0; i < count; ++i) {
            // Narrow pitches leave four channel and pitch pairs (2 x 2), so up to 128 notes
            // collide often and the overlap branch of expectSameNotes gets used.
            PhraseNote n = narrowPitches ? note(0, 1, 60, 61, span) : note(0, 15, 0, 127, span);
            // Channel 9 here is MIDI channel 10, which the reader drops as drums. Moving those
            // notes to 8 keeps the note count the same on both sides.
            if (!drums && n.channel == 9)
                n.channel = 8;
            p.notes.push_back(n);
        }
        // One phrase in five may get a tempo outside 30 to 240, which the writer clamps.
        p.tempo = uniform(0, 4) == 0 ? real(10.0, 400.0) : real(30.0, 240.0);
        p.timeSigNumerator = uniform(1, 32);
        // The file stores the denominator as a power of two, so 1, 2, 4, 8, 16 and 32 come back
        // unchanged.
        p.timeSigDenominator = 1 << uniform(0, 5);
        return p;
    }

private:
    std::mt19937 random;
};

bool isSelected(const PhraseNote& note, ExportSelection selection)
{
    return selection == kExportMelodyOnly ? note.chord == 0 : selection == kExportChordsOnly ? note.chord != 0 : true;
}

std::string readBack(const Phrase& phrase, ExportSelection selection, Phrase& out)
{
    try {
        // The assignment comes after both calls, so when either throws, out keeps what it held
        // before. An empty return string means success.
        out = parseMidiFile(buildMidiFile(phrase, selection));
        return "";
    } catch (const UserError& error) {
        return error.what();
    }
}

// Compares what the reader gave back with the selected notes on the 960-tick grid. Notes of one channel and pitch
// that overlap pair first in, first out: their onsets, velocities and ends come back, but not always joined as
// they were.
void expectSameNotes(const Phrase& original, ExportSelection selection, const Phrase& back, const std::string& label)
{
    // Keys are channel * 128 + pitch: channel 1, pitch 60 gives 188. Pitches stay below 128, so
    // two pairs cannot share a key.
    NotesByKey expected, actual;
    bool drums = false;
    for (const PhraseNote& note : original.notes) {
        if (!isSelected(note, selection))
            continue;
        if (note.channel == 9)
            drums = true;
        else
            expected[note.channel * 128 + note.pitch].push_back(onGrid(note));
    }
    for (std::size_t i = 0; i < back.notes.size(); ++i) {
        const PhraseNote& note = back.notes[i];
        // Ids count up from 0 in order of start. The file has no place for the chord mark, so
        // notes come back with chord 0 whatever they had. A failed ASSERT leaves this helper but
        // not the test that called it.
        ASSERT_EQ(note.id, i) << label;
        ASSERT_EQ(note.chord, 0u) << label;
        if (i > 0) {
            ASSERT_LE(back.notes[i - 1].start, note.start) << label;
        }
        const TickNote ticks{std::llround(note.start * kTicks), std::llround((note.start + note.length) * kTicks),
                             note.velocity};
        // The equality is exact on purpose: the reader must return tick / 960 itself, not a value
        // close to it.
        ASSERT_EQ(note.start, ticks.on / double(kTicks)) << label;
        ASSERT_EQ(note.length, (ticks.off - ticks.on) / double(kTicks)) << label;
        actual[note.channel * 128 + note.pitch].push_back(ticks);
    }
    EXPECT_EQ(back.notice, drums ? "Bateria del canal 10 omitida. " : "") << label;
    // Checked before the loop because actual[key] adds an empty list for a missing key. With equal
    // sizes, a wrong key still shows up as a list that does not match.
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (auto& [key, notes] : expected) {
        std::vector<TickNote>& got = actual[key];
        std::sort(notes.begin(), notes.end());
        std::sort(got.begin(), got.end());
        // Looking at neighbours is enough once the notes are sorted by onset: if a later note
        // starts before this one ends, so does the next one. A note that starts on the tick where
        // the previous one ends does not overlap it.
        bool overlapping = false;
        for (std::size_t i = 1; i < notes.size(); ++i)
            overlapping = overlapping || notes[i].on < notes[i - 1].off;
        if (!overlapping) {
            EXPECT_EQ(got, notes) << label << " key " << key;
            continue;
        }
        ASSERT_EQ(got.size(), notes.size()) << label << " key " << key;
        // Notes at 0-960 and 480-720 come back as 0-720 and 480-960, because the first end closes
        // the first onset. Onsets and ends therefore match as separate lists; velocity stays with
        // the onset, since the note-on carries it.
        std::vector<std::pair<int64_t, int>> onsetsWant, onsetsGot;
        std::vector<int64_t> endsWant, endsGot;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            onsetsWant.push_back({notes[i].on, notes[i].velocity});
            onsetsGot.push_back({got[i].on, got[i].velocity});
            endsWant.push_back(notes[i].off);
            endsGot.push_back(got[i].off);
        }
        std::sort(onsetsWant.begin(), onsetsWant.end());
        std::sort(onsetsGot.begin(), onsetsGot.end());
        std::sort(endsWant.begin(), endsWant.end());
        std::sort(endsGot.begin(), endsGot.end());
        EXPECT_EQ(onsetsGot, onsetsWant) << label << " key " << key;
        EXPECT_EQ(endsGot, endsWant) << label << " key " << key;
    }
}

} // namespace

TEST(MidiRoundTrip, ReaderGivesBackWhatTheWriterWrote)
{
    for (unsigned seed = 1; seed <= 600; ++seed) {
        PhraseMaker maker(seed);
        const bool narrow = maker.uniform(0, 2) == 0;
        const Phrase original = maker.phrase(maker.uniform(1, 128), narrow, maker.uniform(0, 3) == 0);
        // 3 is outside the enumeration and exports every note.
        const auto selection = static_cast<ExportSelection>(maker.uniform(0, 3));
        const std::string label = "seed " + std::to_string(seed);

        // The two flags tell two refusals apart: the writer rejects an empty selection, while a
        // selection of nothing but drums is written and then rejected by the reader.
        bool anySelected = false, anyKept = false;
        for (const PhraseNote& note : original.notes) {
            anySelected = anySelected || isSelected(note, selection);
            anyKept = anyKept || (isSelected(note, selection) && note.channel != 9);
        }
        Phrase back;
        const std::string failure = readBack(original, selection, back);
        if (!anySelected) {
            EXPECT_EQ(failure, "Esta seleccion no tiene notas para exportar.") << label;
            continue;
        }
        if (!anyKept) {
            EXPECT_EQ(failure, "No hay notas melodicas. El canal 10 de bateria se omite.") << label;
            continue;
        }
        ASSERT_EQ(failure, "") << label;
        // The file holds whole microseconds per beat, cut off rather than rounded: tempo 90 is
        // stored as 666666 and reads back as about 90.00009.
        const double clamped = std::clamp(original.tempo, 30.0, 240.0);
        EXPECT_EQ(back.tempo, 60000000.0 / std::trunc(60000000.0 / clamped)) << label;
        EXPECT_EQ(back.timeSigNumerator, original.timeSigNumerator) << label;
        EXPECT_EQ(back.timeSigDenominator, original.timeSigDenominator) << label;
        expectSameNotes(original, selection, back, label);
    }
}

TEST(MidiRoundTrip, LargeProposalsUpToTheReadersNoteLimit)
{
    struct Case {
        int count;
        const char* failure;
    } cases[] = {{8192, ""}, {8193, "Maximo 8192 notas por frase."}, {9000, "Maximo 8192 notas por frase."}};
    for (const Case& c : cases) {
        PhraseMaker maker(unsigned(c.count));
        // Drums are left out so that the reader drops nothing and the count it meets is exactly
        // c.count.
        const Phrase original = maker.phrase(c.count, false, false);
        Phrase back;
        EXPECT_EQ(readBack(original, kExportEverything, back), c.failure) << c.count;
        if (*c.failure == '\0')
            expectSameNotes(original, kExportEverything, back, std::to_string(c.count) + " notes");
    }
}

TEST(MidiRoundTrip, ReaderRefusesWhatOnlyTheWriterAllows)
{
    PhraseMaker maker(7);
    Phrase late = maker.phrase(20, false, false);
    // Ends at beat 256 plus one tick, the smallest step past the reader's limit; the writer goes
    // up to beat 512.
    late.notes[5].start = 255.5;
    late.notes[5].length = 0.5 + 1.0 / kTicks;
    Phrase back;
    EXPECT_EQ(readBack(late, kExportEverything, back), "Trabaja por frases de hasta 256 pulsos.");

    // A drum note past beat 256 is dropped, not refused.
    late.notes[5].channel = 9;
    EXPECT_EQ(readBack(late, kExportEverything, back), "");
    // The other 19 notes were made without drums, so the changed one is the single loss.
    EXPECT_EQ(back.notes.size(), 19u);

    // The 129 notes start 15 ticks apart, the last at beat 2, and the first ends at beat 4, so
    // they all sound at once on one pitch. Taking one away leaves 128, which the reader accepts.
    Phrase stacked;
    for (int i = 0; i < 129; ++i) {
        PhraseNote n;
        n.start = i / 64.0;
        n.length = 4.0;
        n.pitch = 60;
        n.velocity = 90;
        stacked.notes.push_back(n);
    }
    EXPECT_EQ(readBack(stacked, kExportEverything, back), "Demasiadas notas superpuestas.");
    stacked.notes.pop_back();
    EXPECT_EQ(readBack(stacked, kExportEverything, back), "");
}
