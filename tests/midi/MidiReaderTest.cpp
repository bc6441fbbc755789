/*
 * Tests the MIDI import in its two steps: readMidiFile loads a file's bytes, and parseMidiFile
 * turns bytes into a Phrase or throws a UserError. Most tests are tables whose files are put
 * together with the MidiBytes builders, usually at 480 ticks per beat, and a loop parses each row
 * and labels failures with its name. The refusal table and the limits table belong together: one
 * goes a step past a limit that the other just reaches. Messages and notices are compared as whole
 * strings, so a changed wording in the reader must be changed here too.
 */
#include "midi/MidiReader.hpp"

#include "MidiBytes.hpp"
#include "TempDir.hpp"
#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace korvane;
using namespace korvane::test;

namespace {

const char* const kIncomplete = "MIDI incompleto o mal formado.";
const char* const kNotMidi = "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW.";
const char* const kBadHeader = "Cabecera MIDI no valida.";
const char* const kUnsupported = "Admite MIDI tipo 0/1, hasta 64 pistas y tiempo PPQ (no SMPTE).";
const char* const kEventIncomplete = "Evento MIDI incompleto.";
const char* const kNoMelody = "No hay notas melodicas. El canal 10 de bateria se omite.";
const char* const kTooLong = "Trabaja por frases de hasta 256 pulsos.";

// Each notice ends with a space because the reader joins them into one string; the tests compare
// that space as well.
const char* const kNonNoteNotice = "Solo notas: se omiten pedal, CC, bend, programas y SysEx. ";
const char* const kTempoNotice = "Mapa de tempo reducido al primer tempo. ";
const char* const kDrumNotice = "Bateria del canal 10 omitida. ";

// The parse's failure text, or "parsed" when it gives a phrase.
std::string parseOutcome(const Bytes& bytes)
{
    // Only UserError is turned into text. Another exception type leaves the helper and fails the
    // test through GoogleTest.
    try {
        parseMidiFile(bytes);
        return "parsed";
    } catch (const UserError& error) {
        return error.what();
    }
}

Bytes repeat(const Bytes& part, int times)
{
    Bytes out;
    for (int i = 0; i < times; ++i)
        out = out + part;
    return out;
}

// Lasts one beat at 480 ticks per beat and begins with a zero delta, so it can follow other events
// in a track. Many cases add it so that the phrase has a melodic note and the event under test is
// the only thing that can go wrong.
const Bytes kNote = oneNote(0, 60, 480);

// Start and length are in beats. Id and chord have no field here because expectNotes derives them:
// the id is the note's place in the phrase and the chord is 0.
struct Expected {
    double start, length;
    int pitch, velocity, channel;
};

void expectNotes(const Phrase& phrase, const std::vector<Expected>& expected, const std::string& label)
{
    // Stops this helper before the loop could index past a shorter list. It leaves only the
    // helper, so the caller goes on with its next row.
    ASSERT_EQ(phrase.notes.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PhraseNote& note = phrase.notes[i];
        // Times are quotients of ticks, such as 200 / 480, so they are compared within a few units
        // in the last place instead of exactly.
        EXPECT_DOUBLE_EQ(note.start, expected[i].start) << label << " note " << i;
        EXPECT_DOUBLE_EQ(note.length, expected[i].length) << label << " note " << i;
        EXPECT_EQ(note.pitch, expected[i].pitch) << label << " note " << i;
        EXPECT_EQ(note.velocity, expected[i].velocity) << label << " note " << i;
        EXPECT_EQ(note.channel, expected[i].channel) << label << " note " << i;
        EXPECT_EQ(note.id, i) << label;
        EXPECT_EQ(note.chord, 0u) << label;
    }
}

} // namespace

TEST(MidiReader, RefusesBrokenFilesWithTheirSentence)
{
    // 8193 notes of 10 ticks take 81930 ticks, about 171 beats. That stays below the limits of 256
    // and 512 beats, so the note count is the only reason left to refuse the file.
    const Bytes manyNotes = repeat(noteOn(0, 0, 60, 90) + noteOff(10, 0, 60), 8193);
    // The 512-beat limit applies to a track's summed ticks: two deltas of 300 beats pass singly
    // but fail together. At division 4096 the delta 81 80 80 00 is 2097152 ticks, exactly 512
    // beats, so the one-tick note before it takes the track over. A note must also end by beat
    // 256. An unfinished one starting at tick 122879 gets at least 121 ticks, ends at 123000 and
    // passes the 122880 allowed. Meta events and sysex cancel running status, so a data byte after
    // them is refused.
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty file", {}, kIncomplete},
        {"three bytes", text("MTh"), kIncomplete},
        {"WAV file", text("RIFF") + bigEndian(36, 4) + text("WAVEfmt "), kNotMidi},
        {"DAW project", text("<?xml version=\"1.0\"?>"), kNotMidi},
        {"header id only", text("MThd"), kIncomplete},
        {"header length cut", text("MThd") + Bytes{0, 0, 0}, kIncomplete},
        {"header fields cut", text("MThd") + bigEndian(6, 4) + Bytes{0, 0, 0, 1, 1}, kIncomplete},
        {"header length 5", header(0, 1, 480, 5) + track(kNote), kBadHeader},
        {"header length 1025", header(0, 1, 480, 1025) + track(kNote), kBadHeader},
        {"format 2", header(2, 1, 480) + track(kNote), kUnsupported},
        {"no tracks", header(1, 0, 480), kUnsupported},
        {"65 tracks", header(1, 65, 480) + repeat(track(kNote), 65), kUnsupported},
        {"division 0", header(0, 1, 0) + track(kNote), kUnsupported},
        {"SMPTE division", header(0, 1, 0xE728) + track(kNote), kUnsupported},
        {"header extra bytes past the end", text("MThd") + bigEndian(10, 4) + Bytes{0, 0, 0, 1, 1, 0xE0, 0, 0},
         kEventIncomplete},
        {"second track missing", header(1, 2, 480) + track(kNote), kIncomplete},
        {"second chunk not a track", header(1, 2, 480) + track(kNote) + chunk("MTrX", kNote), "Falta una pista MIDI."},
        {"foreign chunk between tracks", header(1, 2, 480) + track(kNote) + chunk("XFIH", {}) + track(kNote),
         "Falta una pista MIDI."},
        {"chunk id cut", header(0, 1, 480) + text("MTr"), kIncomplete},
        {"chunk length cut", header(0, 1, 480) + text("MTrk") + Bytes{0, 0}, kIncomplete},
        {"track length past the end", header(0, 1, 480) + text("MTrk") + bigEndian(100, 4) + kNote,
         "Longitud MIDI incorrecta."},
        {"track past 512 beats", midiFile(480, {noteOn(0, 0, 60, 90) + noteOff(480 * 512 + 1, 0, 60)}),
         "Pista demasiado larga."},
        {"deltas adding up past 512 beats",
         midiFile(480, {kNote + controller(480 * 300, 0, 1, 0) + controller(480 * 300, 0, 1, 0)}),
         "Pista demasiado larga."},
        {"four-byte delta one tick past 512 beats",
         midiFile(4096, {oneNote(0, 60, 1) + Bytes{0x81, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}}),
         "Pista demasiado larga."},
        {"five-byte delta", midiFile(480, {Bytes{0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 100}}),
         "Delta MIDI no valido."},
        {"delta cut by the chunk end", midiFile(480, {kNote + Bytes{0x81}}), kIncomplete},
        {"status missing after a delta", midiFile(480, {kNote + Bytes{0x00}}), kIncomplete},
        {"data byte at the start of a track", midiFile(480, {Bytes{0x00, 0x3C, 0x64}}),
         "Running status MIDI invalido."},
        {"data byte after a meta event", midiFile(480, {noteOn(0, 0, 60, 90) + tempo(0, 500000) + Bytes{0, 60, 0}}),
         "Running status MIDI invalido."},
        {"data byte after a sysex", midiFile(480, {noteOn(0, 0, 60, 90) + sysex(0, {1, 2, 0xF7}) + Bytes{0, 60, 0}}),
         "Running status MIDI invalido."},
        {"sysex past the chunk", midiFile(480, {kNote + Bytes{0x00, 0xF0, 0x0A, 1, 2}}), kEventIncomplete},
        {"meta past the chunk", midiFile(480, {kNote + Bytes{0x00, 0xFF, 0x01, 0x0A, 'a'}}), "Meta evento incompleto."},
        {"meta type missing", midiFile(480, {kNote + Bytes{0x00, 0xFF}}), kIncomplete},
        {"meta length unfinished", midiFile(480, {kNote + Bytes{0x00, 0xFF, 0x01, 0x81}}), kIncomplete},
        {"tempo zero", midiFile(480, {tempo(0, 0) + kNote}), "Tempo MIDI invalido."},
        {"song position", midiFile(480, {kNote + Bytes{0x00, 0xF2, 0, 0}}), "Evento de sistema no compatible en MIDI."},
        {"clock", midiFile(480, {kNote + Bytes{0x00, 0xF8}}), "Evento de sistema no compatible en MIDI."},
        {"reset", midiFile(480, {kNote + Bytes{0x00, 0xFE}}), "Evento de sistema no compatible en MIDI."},
        {"velocity above 127", midiFile(480, {Bytes{0x00, 0x90, 0x3C, 0x80}}), "Datos MIDI invalidos."},
        {"status where the pitch belongs", midiFile(480, {Bytes{0x00, 0x90, 0x80, 0x40}}), "Datos MIDI invalidos."},
        {"velocity missing", midiFile(480, {Bytes{0x00, 0x90, 0x3C}}), kIncomplete},
        {"program missing", midiFile(480, {kNote + Bytes{0x00, 0xC0}}), kIncomplete},
        {"event running into the next chunk", midiFile(480, {Bytes{0x00, 0x90, 0x3C}, kNote}), kIncomplete},
        {"129 overlapping note-ons", midiFile(480, {repeat(noteOn(0, 3, 60, 90), 129)}),
         "Demasiadas notas superpuestas."},
        {"note ending a tick after beat 256", midiFile(480, {noteOn(0, 0, 60, 90) + noteOff(480 * 256 + 1, 0, 60)}),
         kTooLong},
        {"unfinished note closed past beat 256", midiFile(480, {noteOn(480 * 256 - 1, 0, 60, 90)}), kTooLong},
        {"8193 notes", midiFile(480, {manyNotes}), "Maximo 8192 notas por frase."},
        {"8193 notes over two tracks",
         midiFile(480, {repeat(oneNote(0, 60, 10), 4000), repeat(oneNote(1, 60, 10), 4193)}),
         "Maximo 8192 notas por frase."},
        {"only drums", midiFile(480, {oneNote(9, 36, 480)}), kNoMelody},
        {"no notes", midiFile(480, {tempo(0, 500000) + endOfTrack()}), kNoMelody},
        {"empty track", midiFile(480, {{}}), kNoMelody},
        {"note-offs without note-ons", midiFile(480, {noteOff(0, 0, 60) + noteOff(10, 1, 61)}), kNoMelody},
    };
    // A file that is accepted by mistake yields "parsed", which matches none of the messages, so
    // the row fails with its name.
    for (const Case& c : cases)
        EXPECT_EQ(parseOutcome(c.file), c.message) << c.name;
}

TEST(MidiReader, ReadsTheExportWritersOneNoteFile)
{
    // Written as raw bytes, so this case does not depend on the builders. The division 03 C0 is
    // 960 ticks, and the note-off delta 87 40 is 7 * 128 + 64 = 960, which makes one beat. The
    // tempo 07 A1 20 is 500000 microseconds per beat, or 120 beats per minute.
    const Bytes file{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x03,
                     0xC0, 0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1C, 0x00, 0xFF, 0x51, 0x03,
                     0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0x90,
                     0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    // 14 bytes of header, 8 of track id and length, and the 28 (0x1C) that the track announces.
    ASSERT_EQ(file.size(), 50u);
    const Phrase phrase = parseMidiFile(file);
    expectNotes(phrase, {{0.0, 1.0, 60, 100, 0}}, "one note");
    EXPECT_EQ(phrase.tempo, 120.0);
    EXPECT_EQ(phrase.timeSigNumerator, 4);
    EXPECT_EQ(phrase.timeSigDenominator, 4);
    // One tempo and one time signature are kept in full, so there is nothing to report.
    EXPECT_EQ(phrase.notice, "");
}

TEST(MidiReader, AcceptsUnusualButValidLayouts)
{
    // Each file must give a single note of pitch 60 at beat 0, so a row states only its length.
    // The extra header bytes spell MTrk to prove that the reader skips them by the header's length
    // and does not search for the next track id. The 512-beat rows land exactly on the limit: one
    // beat of note plus a delta of 511, or a delta of 4096 * 512 ticks. Data after the last
    // announced track, or after an end-of-track event, is not read, even where it holds status
    // bytes such as 0xF1.
    struct Case {
        const char* name;
        Bytes file;
        double length;
    } cases[] = {
        {"header length 6", header(0, 1, 480, 6) + track(kNote), 1.0},
        {"header length 1024", header(0, 1, 480, 1024) + track(kNote), 1.0},
        {"header extra bytes skipped",
         text("MThd") + bigEndian(10, 4) + Bytes{0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k'} + track(kNote), 1.0},
        {"format 0 with two tracks", midiFile(480, {kNote, {}}, 0), 1.0},
        {"bytes after the last track ignored", midiFile(480, {kNote}) + text("MTrk garbage") + Bytes{0xF1, 0xFF}, 1.0},
        {"empty track among others", midiFile(480, {{}, kNote, {}}), 1.0},
        {"division 1", midiFile(1, {oneNote(0, 60, 3)}), 3.0},
        {"division 32767", midiFile(32767, {oneNote(0, 60, 32767)}), 1.0},
        {"four-byte delta reaching exactly 512 beats",
         midiFile(4096, {Bytes{0x81, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}, oneNote(0, 60, 4096)}), 1.0},
        {"track of exactly 512 beats", midiFile(480, {kNote + controller(480 * 511, 0, 1, 0)}), 1.0},
        {"no end-of-track event", midiFile(480, {noteOn(0, 0, 60, 90) + Bytes{0x83, 0x60, 0x80, 60, 0}}), 1.0},
        {"end-of-track hides what follows", midiFile(480, {noteOn(0, 0, 60, 90) + endOfTrack(480) + Bytes{0x00, 0xF1}}),
         1.0},
    };
    for (const Case& c : cases) {
        try {
            const Phrase phrase = parseMidiFile(c.file);
            // Guards the notes[0] accesses below. Being an ASSERT in the test body, it ends the
            // whole test, while a refused file is caught and the loop goes on.
            ASSERT_EQ(phrase.notes.size(), 1u) << c.name;
            EXPECT_EQ(phrase.notes[0].pitch, 60) << c.name;
            EXPECT_EQ(phrase.notes[0].start, 0.0) << c.name;
            EXPECT_DOUBLE_EQ(phrase.notes[0].length, c.length) << c.name;
        } catch (const UserError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(MidiReader, PairsNoteOnsAndNoteOffs)
{
    // One tick in beats; it must match the division of 480 that the loop below writes into the
    // header.
    const double tick = 1.0 / 480;
    // A note-off ends the oldest pending note of its channel and pitch. With note-ons at ticks 0
    // and 100 and note-offs at 200 and 300, both notes last 200 ticks. A note never closed runs to
    // the track's end but gets at least a quarter beat and a tick: one starting at 1900 in a track
    // of 1920 ticks lasts 480 / 4 + 1 = 121. Pending notes belong to their own track, so a
    // note-off elsewhere leaves them open. Notes with equal starts keep track order, then the
    // order in which they were closed.
    struct Case {
        const char* name;
        std::vector<Bytes> tracks;
        std::vector<Expected> notes;
    } cases[] = {
        {"half a beat", {oneNote(0, 60, 240)}, {{0, 0.5, 60, 100, 0}}},
        {"note-off at the note-on's tick lasts one tick", {oneNote(2, 61, 0, 480)}, {{1, tick, 61, 100, 2}}},
        {"first in, first out",
         {noteOn(0, 0, 60, 10) + noteOn(100, 0, 60, 20) + noteOff(100, 0, 60) + noteOff(100, 0, 60)},
         {{0, 200 * tick, 60, 10, 0}, {100 * tick, 200 * tick, 60, 20, 0}}},
        {"first in, first out while many are pending",
         {noteOn(0, 0, 60, 1) + noteOn(1, 0, 60, 2) + noteOn(1, 0, 60, 3) + noteOn(1, 0, 60, 4) + noteOff(7, 0, 60) +
          noteOn(1, 0, 60, 5) + noteOn(1, 0, 60, 6) + noteOff(8, 0, 60) + noteOff(1, 0, 60) + noteOff(1, 0, 60) +
          noteOff(1, 0, 60) + noteOff(1, 0, 60)},
         {{0, 10 * tick, 60, 1, 0},
          {1 * tick, 19 * tick, 60, 2, 0},
          {2 * tick, 19 * tick, 60, 3, 0},
          {3 * tick, 19 * tick, 60, 4, 0},
          {11 * tick, 12 * tick, 60, 5, 0},
          {12 * tick, 12 * tick, 60, 6, 0}}},
        {"note-on with velocity 0 ends a note", {noteOn(0, 0, 64, 90) + noteOn(480, 0, 64, 0)}, {{0, 1, 64, 90, 0}}},
        {"running status",
         {noteOn(0, 0, 64, 90) + Bytes{0x00, 67, 80} + Bytes{0x83, 0x60, 64, 0} + Bytes{0x00, 67, 0}},
         {{0, 1, 64, 90, 0}, {0, 1, 67, 80, 0}}},
        {"running status survives other channel messages",
         {controller(0, 0, 64, 127) + Bytes{0x00, 64, 0} + noteOn(0, 0, 60, 70) + Bytes{0x83, 0x60, 60, 0}},
         {{0, 1, 60, 70, 0}}},
        {"stray note-off ignored", {noteOff(0, 0, 60) + oneNote(0, 60, 480, 480)}, {{1, 1, 60, 100, 0}}},
        {"note-off of another channel or pitch does not end a note",
         {noteOn(0, 0, 60, 90) + noteOff(10, 1, 60) + noteOff(10, 0, 61) + noteOff(460, 0, 60)},
         {{0, 1, 60, 90, 0}}},
        {"chord ids follow the note-offs",
         {noteOn(0, 0, 60, 90) + noteOn(0, 0, 64, 90) + noteOn(0, 0, 67, 90) + noteOff(480, 0, 67) + noteOff(0, 0, 64) +
          noteOff(0, 0, 60)},
         {{0, 1, 67, 90, 0}, {0, 1, 64, 90, 0}, {0, 1, 60, 90, 0}}},
        {"unfinished note lasts to the track's end",
         {noteOn(0, 0, 60, 90) + controller(1920, 0, 1, 0)},
         {{0, 4, 60, 90, 0}}},
        {"unfinished note near the end lasts a quarter beat and a tick",
         {noteOn(1900, 0, 60, 90) + controller(20, 0, 1, 0)},
         {{1900 * tick, 121 * tick, 60, 90, 0}}},
        {"unfinished note ends at the end-of-track event",
         {noteOn(0, 0, 60, 90) + endOfTrack(960) + Bytes{0x00, 0x80, 60, 0}},
         {{0, 2, 60, 90, 0}}},
        {"unfinished notes close by channel, pitch, then age, after the track's other notes",
         {noteOn(0, 1, 50, 1) + noteOn(0, 0, 70, 2) + noteOn(0, 0, 60, 3) + noteOn(0, 0, 60, 4) + oneNote(5, 90, 480) +
          controller(480, 0, 1, 0)},
         {{0, 1, 90, 100, 5}, {0, 2, 60, 3, 0}, {0, 2, 60, 4, 0}, {0, 2, 70, 2, 0}, {0, 2, 50, 1, 1}}},
        {"note-on and note-off in different tracks never pair",
         {noteOn(0, 0, 60, 90), noteOff(960, 0, 60) + oneNote(0, 62, 480)},
         {{0, 121 * tick, 60, 90, 0}, {2, 1, 62, 100, 0}}},
        {"sorted by start, equal starts in track order",
         {oneNote(0, 70, 480, 480), oneNote(0, 60, 480) + oneNote(0, 62, 480)},
         {{0, 1, 60, 100, 0}, {1, 1, 70, 100, 0}, {1, 1, 62, 100, 0}}},
        {"drum notes dropped", {oneNote(9, 36, 480) + oneNote(0, 60, 480)}, {{1, 1, 60, 100, 0}}},
    };
    for (const Case& c : cases) {
        // midiFile takes an initializer list, which cannot be made from the row's vector of
        // tracks, so the file is put together here with the same format 1 layout.
        Bytes file = header(1, uint32_t(c.tracks.size()), 480);
        for (const Bytes& t : c.tracks)
            file = file + track(t);
        try {
            // The comparison is by position, so each row also fixes the order of the notes, not
            // just their values.
            expectNotes(parseMidiFile(file), c.notes, c.name);
        } catch (const UserError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(MidiReader, AcceptsWhatLiesExactlyAtTheLimits)
{
    // 8192 notes of 10 ticks fill about 171 beats, so no time limit interferes. The cap of 128
    // overlapping notes applies to each track alone: two tracks with 128 pending each give 256
    // notes. The note ending on beat 256 starts at tick 1 and lasts 122879, which adds up to
    // 122880. The drum note ends at beat 301, inside the 512-beat track limit; it is dropped, so
    // the 256-beat limit does not apply to it.
    struct Case {
        const char* name;
        Bytes file;
        std::size_t notes;
    } cases[] = {
        {"8192 notes", midiFile(480, {repeat(noteOn(0, 0, 60, 90) + noteOff(10, 0, 60), 8192)}), 8192},
        {"128 overlapping note-ons",
         midiFile(480, {repeat(noteOn(0, 3, 60, 90), 128) + repeat(noteOff(1, 3, 60), 128)}), 128},
        {"128 pending in each of two tracks",
         midiFile(480, {repeat(noteOn(0, 3, 60, 90), 128), repeat(noteOn(0, 3, 60, 90), 128)}), 256},
        {"note ending exactly on beat 256", midiFile(480, {noteOn(1, 0, 60, 90) + noteOff(480 * 256 - 1, 0, 60)}), 1},
        {"drum note past beat 256", midiFile(480, {kNote + noteOn(0, 9, 36, 90) + noteOff(480 * 300, 9, 36)}), 1},
    };
    for (const Case& c : cases) {
        try {
            const Phrase phrase = parseMidiFile(c.file);
            EXPECT_EQ(phrase.notes.size(), c.notes) << c.name;
            // Guards the phrase length from the result's side too: whatever was accepted must end
            // by beat 256.
            EXPECT_LE(phraseEnd(phrase), 256.0) << c.name;
        } catch (const UserError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(MidiReader, KeepsTheEarliestTempoAndTheLastTimeSignature)
{
    // Tempo and time signature follow different rules. The tempo with the lowest tick wins, and on
    // equal ticks the first one read; the last time signature read wins even if its tick is
    // earlier. A second valid tempo brings the notice even when its value is the same, but one of
    // the wrong length does not count. The denominator is a power of two, so exponent 3 gives 8.
    // Exponent 6 falls back to a denominator of 4 and keeps the numerator 7, while a numerator
    // outside 1 to 32 becomes 4.
    struct Case {
        const char* name;
        std::vector<Bytes> tracks;
        double tempo;
        int numerator, denominator;
        std::string notice;
    } cases[] = {
        {"nothing given", {kNote}, 100.0, 4, 4, ""},
        {"one tempo", {tempo(0, 600000) + kNote}, 100.0, 4, 4, ""},
        {"earliest tick wins across tracks", {tempo(960, 500000), tempo(0, 600000) + kNote}, 100.0, 4, 4, kTempoNotice},
        {"equal ticks: first read wins", {tempo(0, 500000), tempo(0, 600000) + kNote}, 120.0, 4, 4, kTempoNotice},
        {"later tempo in the same track ignored",
         {tempo(0, 400000) + tempo(10, 500000) + kNote},
         150.0,
         4,
         4,
         kTempoNotice},
        {"equal values still a tempo map", {tempo(0, 500000) + tempo(480, 500000) + kNote}, 120.0, 4, 4, kTempoNotice},
        {"tempo of the wrong length skipped",
         {meta(0, 0x51, {0, 0, 0, 1}) + tempo(10, 750000) + kNote},
         80.0,
         4,
         4,
         ""},
        {"slowest tempo", {tempo(0, 0xFFFFFF) + kNote}, 60000000.0 / 0xFFFFFF, 4, 4, ""},
        {"last time signature wins, whatever its tick",
         {timeSignature(960, 3, 2) + kNote, timeSignature(0, 6, 3)},
         100.0,
         6,
         8,
         ""},
        {"numerator 0", {timeSignature(0, 0, 2) + kNote}, 100.0, 4, 4, ""},
        {"numerator 33", {timeSignature(0, 33, 2) + kNote}, 100.0, 4, 4, ""},
        {"numerator 32 and denominator 32", {timeSignature(0, 32, 5) + kNote}, 100.0, 32, 32, ""},
        {"denominator exponent 0", {timeSignature(0, 5, 0) + kNote}, 100.0, 5, 1, ""},
        {"denominator exponent 6", {timeSignature(0, 7, 6) + kNote}, 100.0, 7, 4, ""},
        {"time signature of the wrong length skipped", {meta(0, 0x58, {3, 2, 24}) + kNote}, 100.0, 4, 4, ""},
    };
    for (const Case& c : cases) {
        Bytes file = header(1, uint32_t(c.tracks.size()), 480);
        for (const Bytes& t : c.tracks)
            file = file + track(t);
        try {
            const Phrase phrase = parseMidiFile(file);
            // 60000000 divided by the microseconds per beat: 400000 gives 150 and 750000 gives 80.
            // With 0xFFFFFF the quotient is not exact, so it is compared with a small tolerance.
            EXPECT_DOUBLE_EQ(phrase.tempo, c.tempo) << c.name;
            EXPECT_EQ(phrase.timeSigNumerator, c.numerator) << c.name;
            EXPECT_EQ(phrase.timeSigDenominator, c.denominator) << c.name;
            EXPECT_EQ(phrase.notice, c.notice) << c.name;
        } catch (const UserError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(MidiReader, ReportsWhatItDropped)
{
    // The note after each event also shows that the event's own bytes were consumed: program
    // change and channel pressure carry one data byte, the other channel messages two. The last
    // row puts drums first and the controller last, yet the notices come in their fixed order of
    // non-notes, tempo, drums. Text and marker events are dropped without a word.
    struct Case {
        const char* name;
        Bytes events;
        std::string notice;
    } cases[] = {
        {"controller", controller(0, 0, 64, 127) + kNote, kNonNoteNotice},
        {"program change", Bytes{0x00, 0xC3, 5} + kNote, kNonNoteNotice},
        {"channel pressure", Bytes{0x00, 0xD0, 5} + kNote, kNonNoteNotice},
        {"pitch bend", Bytes{0x00, 0xE0, 0, 64} + kNote, kNonNoteNotice},
        {"polyphonic aftertouch", Bytes{0x00, 0xA0, 60, 64} + kNote, kNonNoteNotice},
        {"system exclusive", sysex(0, {0x7E, 0x7F, 0xF7}) + kNote, kNonNoteNotice},
        {"escaped sysex", vlq(0) + Bytes{0xF7, 0x01, 0xF7} + kNote, kNonNoteNotice},
        {"text and marker meta events are not reported", meta(0, 0x01, text("hola")) + meta(0, 0x06, text("A")) + kNote,
         ""},
        {"drums", oneNote(9, 36, 10) + kNote, kDrumNotice},
        {"all three, in order",
         oneNote(9, 36, 10) + tempo(0, 500000) + tempo(0, 400000) + controller(0, 0, 7, 1) + kNote,
         std::string(kNonNoteNotice) + kTempoNotice + kDrumNotice},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(parseMidiFile(midiFile(480, {c.events})).notice, c.notice) << c.name;
        } catch (const UserError& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

TEST(MidiReader, ReadMidiFileLoadsWholeFilesUpToTheLimit)
{
    TempDir dir;
    const Bytes midi = midiFile(480, {kNote});
    writeBytes(dir.file("idea.mid"), midi);
    EXPECT_EQ(readMidiFile(dir.file("idea.mid")), midi);

    // An empty file is not a read error. The caller gets no bytes, and parseMidiFile then refuses
    // them as incomplete.
    writeBytes(dir.file("empty.mid"), {});
    EXPECT_TRUE(readMidiFile(dir.file("empty.mid")).empty());

    Bytes atLimit(kMaxMidiFileBytes);
    // The i / 4096 term shifts the pattern by one from each 4096-byte block to the next, so a
    // block that is lost, repeated or swapped with its neighbour while reading changes the
    // comparison.
    for (std::size_t i = 0; i < atLimit.size(); ++i)
        atLimit[i] = uint8_t(i * 7 + i / 4096);
    writeBytes(dir.file("limit.mid"), atLimit);
    EXPECT_EQ(readMidiFile(dir.file("limit.mid")), atLimit);

    // The same content with one byte more, so that size alone separates this file from the
    // accepted one.
    atLimit.push_back(1);
    writeBytes(dir.file("over.mid"), atLimit);
    // A path that cannot be opened and one that opens but cannot be read have different sentences;
    // the directory row expects the second.
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    } failures[] = {
        {"one byte over the limit", dir.file("over.mid"), "MIDI demasiado grande (maximo 4 MB)."},
        {"missing file", dir.file("missing.mid"), "No se pudo abrir el MIDI."},
        {"empty path", "", "No se pudo abrir el MIDI."},
        {"a directory", dir.file(""), "No se pudo leer todo el MIDI."},
    };
    for (const Case& c : failures) {
        try {
            readMidiFile(c.path);
            // Reached only when readMidiFile returns normally, so a read that wrongly succeeds
            // cannot pass unnoticed.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const UserError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

#ifndef _WIN32
TEST(MidiReader, ReadMidiFileDoesNotWaitOnAPipeWithoutWriter)
{
    TempDir dir;
    // Without a pipe the path would only be a missing file, so the test stops if it cannot be
    // made. Opening a pipe for reading normally waits for a writer, and none ever comes here; a
    // reader that waits would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.mid").c_str(), 0600), 0);
    // Blocking here would freeze the import forever; an empty read leads to the parser's sentence instead.
    EXPECT_TRUE(readMidiFile(dir.file("pipe.mid")).empty());
}
#else
TEST(MidiReader, ReadMidiFileNeverOpensADevice)
{
    TempDir dir;
    // Each could wait for ever for input that never comes.
    const std::string root = dir.directory().string();
    // Windows treats these as devices in upper or lower case, with either kind of slash, and a
    // name such as com1.mid can mean the port despite its folder and extension. A check for the
    // bare names alone would therefore miss some of them.
    for (const std::string& path : {std::string("CON"), std::string("nul"), std::string("\\\\.\\pipe\\korvane"),
                                    std::string("//./COM1"), root + "\\com1.mid", root + "\\CONIN$"}) {
        try {
            readMidiFile(path);
            ADD_FAILURE() << path << ": no failure";
        } catch (const UserError& error) {
            // The same sentence as for a missing file, so a device path needs no message of its
            // own.
            EXPECT_STREQ(error.what(), "No se pudo abrir el MIDI.") << path;
        }
    }
}
#endif
