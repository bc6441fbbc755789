/*
 * Feeds the reader the .mid files of an installed music set and accepts two outcomes: a phrase
 * that keeps the reader's promises, or a refusal with a known sentence. A phrase that was read is
 * also passed to the exporter, so whatever the reader lets in must lie within the writer's limits.
 * Any other exception type fails the test.
 */
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include "engine/UserError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace korvane;

namespace {

// Music files written by other programs, from a Debian package (openttd-openmsx) that the setup script installs.
const char* const kFolder = "/usr/share/games/openttd/baseset/openmsx";

// Compared as exact text, so a sentence reworded or added in the reader has to be changed here
// too.
const std::set<std::string> kReaderSentences = {
    "MIDI incompleto o mal formado.",
    "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW.",
    "Cabecera MIDI no valida.",
    "Admite MIDI tipo 0/1, hasta 64 pistas y tiempo PPQ (no SMPTE).",
    "Evento MIDI incompleto.",
    "Falta una pista MIDI.",
    "Longitud MIDI incorrecta.",
    "Pista demasiado larga.",
    "Delta MIDI no valido.",
    "Running status MIDI invalido.",
    "Meta evento incompleto.",
    "Tempo MIDI invalido.",
    "Evento de sistema no compatible en MIDI.",
    "Datos MIDI invalidos.",
    "Demasiadas notas superpuestas.",
    "Trabaja por frases de hasta 256 pulsos.",
    "Maximo 8192 notas por frase.",
    "No hay notas melodicas. El canal 10 de bateria se omite.",
};

} // namespace

TEST(OtherProgramsFiles, EachGivesAPhraseOrOneOfTheReadersSentences)
{
    // Stops here because directory_iterator would throw on a missing folder.
    ASSERT_TRUE(std::filesystem::is_directory(kFolder))
        << kFolder << " is missing: install the Debian package openttd-openmsx (scripts/setup.sh does)";
    int files = 0, phrases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        if (entry.path().extension() != ".mid")
            continue;
        ++files;
        const std::string name = entry.path().filename().string();
        try {
            const Phrase phrase = parseMidiFile(readMidiFile(entry.path().string()));
            ++phrases;
            ASSERT_FALSE(phrase.notes.empty()) << name;
            EXPECT_LE(phrase.notes.size(), 8192u) << name;
            EXPECT_LE(phraseEnd(phrase), 256.0) << name;
            for (std::size_t i = 0; i < phrase.notes.size(); ++i) {
                const PhraseNote& note = phrase.notes[i];
                // Ids equal positions, and starts do not decrease from one note to the next.
                EXPECT_EQ(note.id, i) << name;
                EXPECT_NE(note.channel, 9) << name;
                EXPECT_GT(note.length, 0.0) << name;
                EXPECT_TRUE(note.velocity >= 1 && note.velocity <= 127) << name;
                if (i > 0) {
                    EXPECT_LE(phrase.notes[i - 1].start, note.start) << name;
                }
            }
            // Whatever the reader accepts, the exporter can write.
            EXPECT_NO_THROW(buildMidiFile(phrase, kExportEverything)) << name;
        } catch (const UserError& error) {
            // A refusal by the exporter does not end up here: EXPECT_NO_THROW catches it and
            // reports it as a failure.
            EXPECT_EQ(kReaderSentences.count(error.what()), 1u) << name << ": " << error.what();
        }
    }
    // Without this, a folder with no .mid files would pass with nothing checked.
    EXPECT_GT(files, 0) << "no .mid files in " << kFolder;
    std::cout << phrases << " of " << files << " files read as phrases\n";
}
