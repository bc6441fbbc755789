/*
 * Checks the bytes buildMidiFile produces: tempo and time signature at their fixed offsets, then
 * the delta times, order and channels of the note events. Small phrases come from note and
 * phraseOf, and noteEvents cuts away the constant front and end so that the tables list note bytes
 * alone. A larger random phrase is decoded back into events to check the sorting. Refusals pass
 * through buildOutcome, which gives the error text or "built". The offsets hold as long as the
 * writer puts exactly two meta events of fixed size before the notes.
 */
#include "midi/MidiWriter.hpp"

#include "MidiBytes.hpp"
#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace korvane;
using namespace korvane::test;

namespace {

// The defaults make a valid melody note, so a test spells out just the values it is about.
PhraseNote note(double start, double length, int pitch = 60, int velocity = 100, int channel = 0, uint32_t chord = 0)
{
    PhraseNote n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.velocity = velocity;
    n.channel = channel;
    n.chord = chord;
    return n;
}

Phrase phraseOf(std::vector<PhraseNote> notes, double tempo = 120.0, int numerator = 4, int denominator = 4)
{
    Phrase phrase;
    phrase.notes = std::move(notes);
    phrase.tempo = tempo;
    phrase.timeSigNumerator = numerator;
    phrase.timeSigDenominator = denominator;
    return phrase;
}

// The bytes are dropped, as callers want to know just whether the phrase was accepted. An
// exception other than UserError is not caught and fails the test.
std::string buildOutcome(const Phrase& phrase, ExportSelection exportSelection)
{
    try {
        buildMidiFile(phrase, exportSelection);
        return "built";
    } catch (const UserError& error) {
        return error.what();
    }
}

// Track events after the two meta events at tick 0, without the end of track.
Bytes noteEvents(const Bytes& file)
{
    // 22 is the 14-byte header chunk plus the 8 bytes of track tag and length. 15 is the 7-byte
    // tempo event plus the 8-byte time signature event, and the last 4 are the end of track. A new
    // meta event in the writer would shift these and the offsets 26 and 33 used below.
    return Bytes(file.begin() + 22 + 15, file.end() - 4);
}

} // namespace

TEST(MidiWriter, OneNoteGivesTheFiftyByteFile)
{
    // The track length 0x1C is 28: 15 bytes of meta events, 4 of note-on, 5 of note-off and 4 of
    // end of track. The note-off takes 5 because its delta of 960 ticks needs two bytes: 7 * 128 +
    // 64, written 0x87 0x40.
    const Bytes expected{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x03,
                         0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1C, 0x00, 0xFF, 0x51, 0x03,
                         0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0x90,
                         0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(buildMidiFile(phraseOf({note(0.0, 1.0)}), kExportEverything), expected);
}

TEST(MidiWriter, WritesTempoAndTimeSignature)
{
    // Tempo is 60000000 / bpm in three bytes, so 240 gives 250000. Infinity clamps like any large
    // tempo, but a NaN has no order and needs its own fallback of 100. The second time signature
    // byte is the exponent of the denominator: 8 gives 3, and 12 gives 3 as well because the
    // logarithm is cut off.
    struct Case {
        const char* name;
        double tempo;
        int numerator, denominator;
        Bytes tempoBytes, timeSignatureBytes;
    } cases[] = {
        {"120 in 4/4", 120.0, 4, 4, {0x07, 0xA1, 0x20}, {0x04, 0x02, 0x18, 0x08}},
        {"fast tempo clamped to 240", 300.0, 4, 4, bigEndian(250000, 3), {0x04, 0x02, 0x18, 0x08}},
        {"slow tempo clamped to 30", 20.0, 4, 4, bigEndian(2000000, 3), {0x04, 0x02, 0x18, 0x08}},
        {"tempo 90 truncated", 90.0, 4, 4, bigEndian(666666, 3), {0x04, 0x02, 0x18, 0x08}},
        {"infinite tempo clamped",
         std::numeric_limits<double>::infinity(),
         4,
         4,
         bigEndian(250000, 3),
         {0x04, 0x02, 0x18, 0x08}},
        {"tempo that is not a number written as 100",
         std::nan(""),
         4,
         4,
         bigEndian(600000, 3),
         {0x04, 0x02, 0x18, 0x08}},
        {"6/8", 120.0, 6, 8, {0x07, 0xA1, 0x20}, {0x06, 0x03, 0x18, 0x08}},
        {"denominator 12 truncated to 8", 120.0, 7, 12, {0x07, 0xA1, 0x20}, {0x07, 0x03, 0x18, 0x08}},
        {"denominator 1", 120.0, 3, 1, {0x07, 0xA1, 0x20}, {0x03, 0x00, 0x18, 0x08}},
        {"denominator 0 written as a quarter", 120.0, 3, 0, {0x07, 0xA1, 0x20}, {0x03, 0x02, 0x18, 0x08}},
        {"numerator keeps its low 8 bits", 120.0, 0x105, 4, {0x07, 0xA1, 0x20}, {0x05, 0x02, 0x18, 0x08}},
    };
    for (const Case& c : cases) {
        const Bytes file =
            buildMidiFile(phraseOf({note(0.0, 1.0)}, c.tempo, c.numerator, c.denominator), kExportEverything);
        // The tempo event starts at 22 and has four bytes before its data, hence 26 to 28. The
        // time signature event starts at 29, hence 33 to 36.
        EXPECT_EQ(Bytes(file.begin() + 26, file.begin() + 29), c.tempoBytes) << c.name;
        EXPECT_EQ(Bytes(file.begin() + 33, file.begin() + 37), c.timeSignatureBytes) << c.name;
    }
}

TEST(MidiWriter, PlacesNotesOnTheTickGrid)
{
    // 0.0001 beat is about 0.1 tick and is raised to one. 1/128 beat is 7.5 ticks: the onset
    // rounds to 8 and the end is 15, which leaves a delta of 7. In the third case the later note
    // is listed first, and its note-on must still follow the note-off of the same pitch, or that
    // note-off would cut the new note short.
    struct Case {
        const char* name;
        std::vector<PhraseNote> notes;
        // The status byte is written out for each event, with no running status, and note-offs
        // carry velocity 0. 511 * 960 is 490560, above the 16383 that two delta bytes can hold.
        Bytes events;
    } cases[] = {
        {"tiny note lasts one tick", {note(0.0, 0.0001)}, {0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0}},
        {"half ticks round away from zero", {note(1.0 / 128, 1.0 / 128)}, {0x08, 0x90, 60, 100, 0x07, 0x80, 60, 0}},
        {"note-off before note-on at the same tick",
         {note(1.0, 1.0, 62), note(0.0, 1.0, 62)},
         {0x00, 0x90, 62, 100, 0x87, 0x40, 0x80, 62, 0, 0x00, 0x90, 62, 100, 0x87, 0x40, 0x80, 62, 0}},
        {"ties keep the phrase's order",
         {note(0.0, 1.0, 64, 90, 3), note(0.0, 1.0, 60, 80, 1)},
         {0x00, 0x93, 64, 90, 0x00, 0x91, 60, 80, 0x87, 0x40, 0x83, 64, 0, 0x00, 0x81, 60, 0}},
        {"three-byte delta near beat 512",
         {note(511.0, 1.0, 0, 1, 15)},
         vlq(511 * 960) + Bytes{0x9F, 0, 1} + Bytes{0x87, 0x40, 0x8F, 0, 0}},
    };
    for (const Case& c : cases) {
        const Bytes file = buildMidiFile(phraseOf(c.notes), kExportEverything);
        EXPECT_EQ(noteEvents(file), c.events) << c.name;
        // The length is big-endian. The top byte is widened to unsigned before the shift by 24,
        // because as a plain int a set high bit would not fit.
        const uint32_t trackLength = (uint32_t(file[18]) << 24) | (file[19] << 16) | (file[20] << 8) | file[21];
        EXPECT_EQ(trackLength, file.size() - 22) << c.name;
    }
}

TEST(MidiWriter, EventsAreSortedStablyWithNoteOffsFirst)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Pitch i % 128 with velocity 1 + i / 128 gives 2000 different pairs, velocities 1 to 16.
        // The lookup by pitch and velocity further down needs them to be unique.
        std::vector<PhraseNote> notes;
        for (int i = 0; i < 2000; ++i) // coarse starts, so many events share a tick
            notes.push_back(note(random() % 64 / 4.0, (1 + random() % 8) / 4.0, i % 128, 1 + i / 128));
        const Bytes file = buildMidiFile(phraseOf(notes), kExportEverything);

        // Decode (tick, status, pitch, velocity); pitch and velocity of a note-on identify its note here.
        struct Event {
            // Absolute position, summed from the deltas.
            uint32_t tick;
            uint8_t status, pitch, velocity;
        };
        std::vector<Event> events;
        uint32_t tick = 0;
        // Stops when four bytes are left, which are the end of track event.
        for (std::size_t at = 22 + 15; at + 4 < file.size();) {
            uint32_t delta = 0;
            // A set high bit means another byte follows and each byte adds seven bits: 0x87 0x40
            // gives 7 * 128 + 64 = 960.
            while (file[at] & 0x80)
                delta = (delta << 7) | (file[at++] & 0x7F);
            delta = (delta << 7) | file[at++];
            tick += delta;
            events.push_back({tick, file[at], file[at + 1], file[at + 2]});
            // Steps over status, pitch and velocity. This works because the writer repeats the
            // status byte; with running status the decoding would slip.
            at += 3;
        }
        ASSERT_EQ(events.size(), notes.size() * 2) << "seed " << seed;
        for (std::size_t i = 1; i < events.size(); ++i) {
            const Event& a = events[i - 1];
            const Event& b = events[i];
            // The notes are all on channel 0, so the status is 0x80 or 0x90 and comparing the
            // numbers puts note-offs first. With mixed channels the plain comparison would no
            // longer express that rule.
            ASSERT_TRUE(a.tick < b.tick || (a.tick == b.tick && a.status <= b.status)) << "seed " << seed;
            if (a.tick == b.tick && a.status == 0x90 && b.status == 0x90) {
                // Equal onsets keep the phrase's order: find both notes by pitch and velocity.
                auto indexOf = [&](const Event& e) {
                    for (std::size_t n = 0; n < notes.size(); ++n)
                        if (notes[n].pitch == e.pitch && notes[n].velocity == e.velocity)
                            return n;
                    return notes.size();
                };
                ASSERT_LT(indexOf(a), indexOf(b)) << "seed " << seed;
            }
        }
    }
}

TEST(MidiWriter, ExportsOnlyTheSelectedNotes)
{
    // Exported together, these two notes give 17 bytes: two note-ons of 4, a note-off of 5 with
    // its two-byte delta, and one of 4 at the same tick.
    const Phrase mixed = phraseOf({note(0.0, 1.0, 60, 100, 0, 0), note(0.0, 1.0, 48, 90, 1, 1)});
    const Bytes melodyOnly{0x00, 0x90, 60, 100, 0x87, 0x40, 0x80, 60, 0};
    const Bytes chordsOnly{0x00, 0x91, 48, 90, 0x87, 0x40, 0x81, 48, 0};
    EXPECT_EQ(noteEvents(buildMidiFile(mixed, kExportMelodyOnly)), melodyOnly);
    EXPECT_EQ(noteEvents(buildMidiFile(mixed, kExportChordsOnly)), chordsOnly);
    // A value outside the enumeration (only a cast can make one) exports every note too.
    for (int everything : {0, 5, -1})
        EXPECT_EQ(noteEvents(buildMidiFile(mixed, static_cast<ExportSelection>(everything))).size(), 17u) << everything;

    // The same sentence covers an empty phrase and a phrase whose notes are all filtered out.
    const char* const nothing = "Esta seleccion no tiene notas para exportar.";
    EXPECT_EQ(buildOutcome(phraseOf({note(0.0, 1.0)}), kExportChordsOnly), nothing);
    EXPECT_EQ(buildOutcome(phraseOf({note(0.0, 1.0, 60, 100, 0, 1)}), kExportMelodyOnly), nothing);
    EXPECT_EQ(buildOutcome(phraseOf({}), kExportEverything), nothing);
}

TEST(MidiWriter, RefusesInvalidSelectedNotes)
{
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        // The accepted ranges are velocity 1 to 127, pitch 0 to 127, channel 0 to 15, start from
        // 0, length above 0 and end up to beat 512. The end is checked before rounding: 511.5 +
        // 0.5001 lies a tenth of a tick past the limit and would round back onto it. NaN compares
        // false with any number, so a check that just looks for values too low or too high would
        // let it through.
        const char* name;
        PhraseNote bad;
    } cases[] = {
        {"velocity 0", note(0, 1, 60, 0)},
        {"velocity 128", note(0, 1, 60, 128)},
        {"pitch 128", note(0, 1, 128)},
        {"negative pitch", note(0, 1, -1)},
        {"channel 16", note(0, 1, 60, 100, 16)},
        {"negative channel", note(0, 1, 60, 100, -1)},
        {"negative start", note(-0.001, 1)},
        {"length 0", note(0, 0)},
        {"negative length", note(2, -1)},
        {"ending after beat 512", note(511.5, 0.5001)},
        {"start not a number", note(nan, 1)},
        {"length not a number", note(0, nan)},
        {"infinite start", note(infinity, 1)},
        {"infinite length", note(0, infinity)},
        {"end overflowing to infinity", note(1e308, 1e308)},
    };
    // Keeps the selection from being empty once the bad note is left out; otherwise the writer
    // would refuse for that reason.
    const PhraseNote good = note(0, 1);
    for (const Case& c : cases) {
        PhraseNote bad = c.bad;
        EXPECT_EQ(buildOutcome(phraseOf({good, bad}), kExportEverything), "Nota no valida al exportar.") << c.name;
        // As a chord note it falls outside the melody export, which shows that notes are validated
        // after selection.
        bad.chord = 1;
        EXPECT_EQ(buildOutcome(phraseOf({good, bad}), kExportMelodyOnly), "built") << c.name << " left out";
    }
    EXPECT_EQ(buildOutcome(phraseOf({note(511.0, 1.0)}), kExportEverything), "built") << "ending exactly on beat 512";
}
