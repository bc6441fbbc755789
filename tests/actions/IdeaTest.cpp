// Bringing an idea in, as the plugin's import and the command both do it: the formats each takes, the tempo
// clamp and the suggestion, and the reader's sentences for what is not an idea.

#include "SampleIdeas.hpp"
#include "TempDir.hpp"

#include "actions/Idea.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::test;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST(BringIdeaIn, ClampsTheTempoAndSuggestsKeyAndScale)
{
    struct Case {
        double tempo;
        double expected;
    } cases[] = {{20.0, 30.0}, {96.0, 96.0}, {300.0, 240.0}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        Phrase phrase = ideaInAMinor();
        phrase.tempo = c.tempo;
        const std::string file = dir.file("idea.mid");
        writeBytes(file, buildMidiFile(phrase, kExportEverything));
        for (IdeaFormats formats : {IdeaFormats::midiFile, IdeaFormats::midiFileOrNotesText}) {
            const IncomingIdea idea = bringIdeaIn(file, formats);
            EXPECT_EQ(idea.phrase.tempo, c.expected);
            EXPECT_EQ(idea.phrase.notes, phrase.notes);
            const DetectedKey expected = detectKey(idea.phrase);
            EXPECT_EQ(idea.suggested.key, expected.key);
            EXPECT_EQ(idea.suggested.scale, expected.scale);
        }
    }
}

// The command reads a notes text wherever it finds one; the plugin's import takes Standard MIDI Files only and
// refuses the text with the reader's own sentence.
TEST(BringIdeaIn, NotesTextOnlyWhereTheCallerTakesIt)
{
    Phrase phrase = ideaInAMinor();
    phrase.tempo = 96.0;
    const std::vector<uint8_t> text = bytesOf(formatPhraseText(phrase));
    const IncomingIdea idea = bringIdeaIn(text, IdeaFormats::midiFileOrNotesText);
    EXPECT_EQ(idea.phrase.notes, phrase.notes);
    EXPECT_EQ(idea.phrase.tempo, 96.0);

    try {
        bringIdeaIn(text, IdeaFormats::midiFile);
        ADD_FAILURE() << "a notes text was taken as a MIDI file";
    } catch (const UserError& error) {
        EXPECT_STREQ(error.what(), "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW.");
    }
}

TEST(BringIdeaIn, WhatIsNoIdeaMeetsTheReadersSentence)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        const char* sentence;
    } cases[] = {
        {"missing file", dir.file("missing.mid"), "No se pudo abrir el MIDI."},
        {"wave file", dir.file("take.wav"), "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW."},
    };
    writeBytes(dir.file("take.wav"), {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (IdeaFormats formats : {IdeaFormats::midiFile, IdeaFormats::midiFileOrNotesText}) {
            try {
                bringIdeaIn(c.path, formats);
                ADD_FAILURE() << "no error";
            } catch (const UserError& error) {
                EXPECT_STREQ(error.what(), c.sentence);
            }
        }
    }
}
