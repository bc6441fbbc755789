// Feeds arbitrary bytes to the MIDI reader. Besides crashes, leaks and hangs, it stops on a phrase that breaks the
// reader's promises or that the export writer would refuse.

#include "engine/UserError.hpp"
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"

#include <cstdio>
#include <cstdlib>

using namespace korvane;

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxMidiFileBytes)
        return 0; // readMidiFile never hands over more
    Phrase phrase;
    try {
        phrase = parseMidiFile(data, size);
    } catch (const UserError&) {
        return 0;
    }
    require(!phrase.notes.empty() && phrase.notes.size() <= 8192, "note count within 1..8192");
    require(phraseEnd(phrase) <= 256.0, "phrase ends by beat 256");
    require(phrase.tempo > 0.0, "positive tempo");
    require(phrase.timeSigNumerator >= 1 && phrase.timeSigNumerator <= 32, "time signature numerator");
    for (size_t i = 0; i < phrase.notes.size(); ++i) {
        const PhraseNote& note = phrase.notes[i];
        require(note.id == i && note.chord == 0, "ids follow the order");
        require(i == 0 || phrase.notes[i - 1].start <= note.start, "sorted by start");
        require(note.start >= 0.0 && note.length > 0.0, "start and length");
        require(note.channel >= 0 && note.channel <= 15 && note.channel != 9, "melodic channel");
        require(note.pitch >= 0 && note.pitch <= 127 && note.velocity >= 1 && note.velocity <= 127, "note values");
    }
    try {
        buildMidiFile(phrase, kExportEverything);
    } catch (const UserError& error) {
        require(false, error.what());
    }
    return 0;
}
