// Writes the MIDI fuzzer's seed corpus into the given directory: files made by the export writer from varied
// phrases, so the fuzzer starts from well-formed files and mutates them into broken ones.

#include "midi/MidiWriter.hpp"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using namespace korvane;

namespace {

// Starts come out in random order and ids are left as the PhraseNote default. A pitchSpread of up
// to 60 keeps pitches within 0..120.
Phrase randomPhrase(std::mt19937& random, int noteCount, int pitchSpread)
{
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Phrase phrase;
    phrase.tempo = uniform(static_cast<int>(kMinTempo), static_cast<int>(kMaxTempo));
    phrase.timeSigNumerator = uniform(1, 12);
    phrase.timeSigDenominator = 1 << uniform(0, 4);
    for (int i = 0; i < noteCount; ++i) {
        PhraseNote note;
        // A quarter-beat grid position, shifted off the grid by up to 959/960 beat for about half
        // the notes.
        note.start = uniform(0, 255 * 4) / 4.0 + uniform(0, 959) / 960.0 * uniform(0, 1);
        note.length = uniform(1, 16) / 8.0;
        // A late note moves back instead of being shortened: start 255.5 with length 2 becomes
        // start 254, ending exactly at beat 256.
        if (note.start + note.length > 256.0)
            note.start = 256.0 - note.length;
        note.pitch = 60 + uniform(-pitchSpread, pitchSpread);
        note.velocity = uniform(1, 127);
        note.channel = uniform(0, 15);
        note.chord = uniform(0, 4) == 0;
        phrase.notes.push_back(note);
    }
    return phrase;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    // The fixed seed makes a rerun of the same binary write the same corpus.
    std::mt19937 random(1);
    const int sizes[] = {1, 2, 3, 5, 8, 16, 32, 64, 128, 300, 1000, 8192};
    int written = 0;
    for (int size : sizes) {
        // Spread 0 puts every note on pitch 60, so long phrases are full of overlapping notes of
        // equal pitch; 2 gives 58..62 and 60 gives 0..120.
        for (int spread : {0, 2, 60}) {
            for (ExportSelection selection : {kExportEverything, kExportMelodyOnly}) {
                const Phrase phrase = randomPhrase(random, size, spread);
                std::vector<uint8_t> bytes;
                try {
                    bytes = buildMidiFile(phrase, selection);
                } catch (const std::exception&) {
                    // Skipping before written++ keeps the file numbers free of gaps.
                    continue; // a selection without notes
                }
                const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(written++) + ".mid";
                std::ofstream out(path, std::ios::binary);
                out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                // A failed open also leaves the stream in a failed state, so this covers both
                // opening and writing.
                if (!out) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
    }
    std::printf("%d seed files in %s\n", written, argv[1]);
    return 0;
}
