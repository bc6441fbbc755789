// The built `korvane` command, run as a user runs it, against the plugin hosted in-process on the same inputs.

#include "PluginHost.hpp"
#include "TempDir.hpp"

#include "engine/KeyDetection.hpp"
#include "engine/Scale.hpp"
#include "midi/MidiReader.hpp"
#include "midi/MidiWriter.hpp"
#include "protocol/PhraseText.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the command
// inherits the test's environment.
extern char** environ;

using namespace korvane;
using namespace korvane::test;

namespace {

// KORVANE_EXAMPLES_DIR and KORVANE_COMMAND are macros that the build has to define as string
// literals.
const std::string kExampleMid = std::string(KORVANE_EXAMPLES_DIR) + "/idea.mid";
const std::string kExampleText = std::string(KORVANE_EXAMPLES_DIR) + "/idea.txt";
// Indexed by variation, 0 for the original and 1 to 3 for the proposals, so one index serves both
// these names and kParamVariation.
const char* const kFileNames[4] = {"original.mid", "1-cercana.mid", "2-alternativa.mid", "3-explorar.mid"};

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so a
// missing output shows up as a failed comparison in the caller.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The status stays -1 when the command could not be started or was ended by a signal, so a crash
// cannot pass for one of the exit codes 0, 1 and 2 that the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command with standard input from `input` (empty: /dev/null) and captures both output streams.
Outcome runKorvane(const std::vector<std::string>& arguments, const std::string& input = "")
{
    // The streams go through files, not pipes, so a command that prints a lot cannot block on a
    // full pipe while this process sits in waitpid.
    TempDir streams;
    const std::string inPath = input.empty() ? "/dev/null" : streams.file("in");
    if (!input.empty())
        writeBytes(inPath, std::vector<uint8_t>(input.begin(), input.end()));
    std::vector<std::string> words = {KORVANE_COMMAND};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `words`, so that vector must be complete before they
    // are taken and must not change until the command has been spawned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The argument array has to end with a null pointer; posix_spawn takes no count.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    // posix_spawn_file_actions_addopen copies the path, so the temporary string may end with the
    // statement. The opening itself happens in the child, on descriptors 1 and 2.
    posix_spawn_file_actions_addopen(&actions, 1, streams.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, streams.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome run;
    // posix_spawn returns an error number, with 0 for success, and does not search PATH, so the
    // command has to be given as a path. Without a child there is nothing to wait for.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after waitpid, when the command has ended and its output is complete.
    run.out = readText(streams.file("out"));
    run.err = readText(streams.file("err"));
    return run;
}

// Splits at newlines and drops them. A final newline adds no empty element, so back() is the last
// line the command printed.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;
};

Wav readWav(const std::string& path)
{
    Wav wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    // The caller gets a Wav without samples, so its own length checks fail and the helper needs no
    // assertion.
    if (file == nullptr)
        return wav;
    wav.samples.resize(static_cast<size_t>(wav.info.frames * wav.info.channels));
    // Cuts the buffer to the count that was really read, so a short read leaves no zeros at the
    // end. The count is in frames, which equals samples for the one channel that the render test
    // expects.
    wav.samples.resize(static_cast<size_t>(sf_readf_float(file, wav.samples.data(), wav.info.frames)));
    sf_close(file);
    return wav;
}

// An empty vector gives 0, the same as silence, so callers check the length separately.
float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak;
}

// The plugin with the example idea imported through "source", the way the editor's import dialog does it.
class ImportedExample {
public:
    ImportedExample()
    {
        host.activate();
        // The import runs in the background, so the constructor waits for it. `loaded` keeps
        // whether the wait succeeded, and a test has to assert it before it relies on the phrase.
        host.editor().importIdea(kExampleMid);
        // The status comes first; the proposals are built and published right after.
        loaded = PluginHost::waitFor([&] {
            return plugin.jobs().status() == korvane::kStatusPhraseLoaded && plugin.jobs().published() != nullptr;
        });
    }

    // Has to be declared before `plugin`: members are initialised in this order, and the reference
    // is taken from the host.
    PluginHost host;
    DISTRHO::KorvanePlugin& plugin = host.instance();
    bool loaded = false;
};

} // namespace

TEST(CliTest, ExampleIdeaIsItsNotesTextThroughTheWriter)
{
    const Phrase text = parsePhraseText(readText(kExampleText));
    const Phrase mid = parseMidiFile(readMidiFile(kExampleMid));
    // The notes are compared exactly, so the times in the text must be ones that a MIDI file's
    // ticks bring back unchanged.
    EXPECT_EQ(mid.notes, text.notes);
    EXPECT_EQ(mid.tempo, text.tempo);
    EXPECT_EQ(mid.notice, "");
}

TEST(CliTest, GenerateWritesTheIdeaAndThreeProposalsThatReadBack)
{
    TempDir dir;
    // The test creates neither `out` nor `nested`, so the command has to make both levels itself.
    const std::string out = dir.file("out/nested");
    const Outcome run = runKorvane({"generate", kExampleMid, "-o", out, "--print"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const std::vector<std::string> printed = lines(run.out);
    // One first line, the status, four paths and the closing message make seven. The phrase texts
    // that --print adds lie between the paths and that last line.
    ASSERT_GE(printed.size(), 7u);
    EXPECT_EQ(printed[1], "Tres propuestas listas. Compara con Original.");
    EXPECT_EQ(printed.back(), "MIDI exportado. Arrastralo a tu instrumento en el DAW.");
    const Phrase idea = parseMidiFile(readMidiFile(kExampleMid));
    const char* const tabs[4] = {"ORIGINAL", "1 / CERCANA", "2 / ALTERNATIVA", "3 / EXPLORAR"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kFileNames[i]);
        const std::string path = (std::filesystem::path(out) / kFileNames[i]).string();
        EXPECT_EQ(printed[2 + i], path);
        const Phrase back = parseMidiFile(readMidiFile(path));
        EXPECT_EQ(back.tempo, idea.tempo);
        ASSERT_EQ(back.notes.size(), idea.notes.size()); // no chords by default
        // The original has to come back note for note, while the proposals are held to its tempo
        // and number of notes.
        if (i == 0) {
            EXPECT_EQ(back.notes, idea.notes);
        }

        // --print gives each phrase as a notes text after its tab name.
        const size_t heading = run.out.find(std::string(tabs[i]) + "\n");
        ASSERT_NE(heading, std::string::npos);
        // The substring runs on to the end of the output, with the later phrases in it, so the
        // parser has to stop by the note count in the text's first line.
        const Phrase shown = parsePhraseText(run.out.substr(heading + std::strlen(tabs[i]) + 1));
        ASSERT_EQ(shown.notes.size(), back.notes.size());
        for (size_t n = 0; n < shown.notes.size(); ++n) {
            EXPECT_EQ(shown.notes[n].pitch, back.notes[n].pitch);
            // The file holds whole ticks of 1/960 beat.
            EXPECT_NEAR(shown.notes[n].start, back.notes[n].start, 0.5 / 960.0);
        }
    }
}

// Each case gives the command's options and the same settings made in the plugin through its parameters and
// states; the raw values go to both, so that both clamp and round them.
TEST(CliTest, FilesAreByteForByteThePluginsExports)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::pair<uint32_t, float>> parameters;
        // Null leaves the plugin's lock state alone. The state separates the ids with spaces, "0 3
        // 12 ", where the command's option takes commas, "0,3,12".
        const char* locks;
        // Matches the number given to --export: 1 is the melody only, 2 the added chords only, and
        // without the option everything is exported.
        ExportSelection selection;
    } cases[] = {
        {"defaults after the import", {}, {}, nullptr, kExportEverything},
        {"every setting as a number",
         {"--key",    "9",  "--scale",  "3",   "--correct",  "55.5", "--quantize", "100",
          "--swing",  "33", "--length", "140", "--preserve", "35",   "--style",    "1",
          "--chords", "1",  "--seed",   "4.5", "--tempo",    "131.7"},
         {{kParamKey, 9},
          {kParamScale, 3},
          {kParamCorrect, 55.5f},
          {kParamQuantize, 100},
          {kParamSwing, 33},
          {kParamLength, 140},
          {kParamPreserve, 35},
          {kParamStyle, 1},
          {kParamChords, 1},
          {kParamSeed, 4.5f},
          {kParamTempo, 131.7f}},
         nullptr,
         kExportEverything},
        {"names, locks and melody only",
         {"--key", "sol", "--scale", "Dorica", "--style", "Tensa", "--chords", "1", "--locks", "0,3,12", "--export",
          "1"},
         {{kParamKey, 7}, {kParamScale, 2}, {kParamStyle, 3}, {kParamChords, 1}},
         "0 3 12 ",
         kExportMelodyOnly},
        {"values out of range",
         {"--tempo", "300", "--swing", "90", "--seed=-3", "--length", "10", "--chords", "0.6"},
         {{kParamTempo, 300}, {kParamSwing, 90}, {kParamSeed, -3}, {kParamLength, 10}, {kParamChords, 0.6f}},
         nullptr,
         kExportEverything},
        {"added chord notes only",
         {"--chords", "1", "--style", "2", "--export", "2"},
         {{kParamChords, 1}, {kParamStyle, 2}},
         nullptr,
         kExportChordsOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> arguments = {"generate", kExampleMid, "-o", dir.file("cli")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome run = runKorvane(arguments);
        ASSERT_EQ(run.status, 0) << run.err;

        // A new plugin for each case, so that no parameter or lock carries over from the one
        // before.
        ImportedExample plugin;
        ASSERT_TRUE(plugin.loaded);
        // Set after the import, because importing sets the suggested key, scale and tempo and
        // would overwrite these values.
        for (const auto& [index, value] : c.parameters)
            plugin.host.setParameter(index, value);
        if (c.locks != nullptr)
            plugin.host.setState("locks", c.locks);
        plugin.host.editor().generate();
        ASSERT_TRUE(PluginHost::waitFor([&] {
            // rfind with position 0 can match at the start and nowhere else, so this tests for the
            // sentence as a prefix, whatever follows it.
            return plugin.plugin.jobs().message().rfind("Tres propuestas listas.", 0) == 0;
        })) << plugin.plugin.jobs().message();

        for (int variation = 0; variation < 4; ++variation) {
            SCOPED_TRACE(kFileNames[variation]);
            // Chooses the phrase that the next export writes, so it has to come before
            // exportPhrase.
            plugin.host.setParameter(kParamVariation, static_cast<float>(variation));
            const std::string exported = dir.file(std::string("plugin-") + kFileNames[variation]);
            plugin.host.editor().exportPhrase(c.selection, exported);
            // A refusal ends the wait too. In the chords-only case the original has no added chord
            // notes, so the plugin reports a failure for it and the command writes no such file.
            ASSERT_TRUE(PluginHost::waitFor([&] {
                const int32_t status = plugin.plugin.jobs().status();
                return status == korvane::kStatusExported || status == korvane::kStatusFailed;
            }));
            const std::string written = (std::filesystem::path(dir.file("cli")) / kFileNames[variation]).string();
            if (plugin.plugin.jobs().status() == korvane::kStatusExported) {
                EXPECT_EQ(readBytes(written), readBytes(exported));
            } else {
                // What the plugin refuses to export the command leaves out, with the same sentence.
                const std::string message = plugin.plugin.jobs().message();
                EXPECT_EQ(message, "Esta seleccion no tiene notas para exportar.");
                EXPECT_FALSE(std::filesystem::exists(written));
                // The command still ended with 0: one phrase without notes is left out with a
                // message. When no phrase has notes for the selection the status is 1, as the
                // failure cases below check.
                EXPECT_NE(run.err.find(written + ": " + message), std::string::npos) << run.err;
            }
        }
    }
}

TEST(CliTest, SuggestShowsTheImportsKeyScaleTempoAndNotices)
{
    // A drum note and a tempo above the range, both of which the import reports or corrects.
    Phrase idea;
    idea.tempo = 300.0;
    const int pitches[] = {57, 60, 64, 62, 60, 59, 57, 64};
    for (uint32_t i = 0; i < 8; ++i)
        idea.notes.push_back({i * 0.5, 0.5, pitches[i], 90, 0, i, 0});
    // Channels count from zero here, so 9 is MIDI channel 10, the drum channel, which the notice
    // calls "canal 10".
    idea.notes.push_back({0.0, 0.25, 36, 100, 9, 8, 0});
    TempDir dir;
    writeBytes(dir.file("idea.mid"), buildMidiFile(idea, kExportEverything));

    // The expectation comes from the engine's own detector on the same file, so the test holds the
    // command, the plugin and the detector to one answer and names no fixed key.
    const DetectedKey expected = detectKey(parseMidiFile(readMidiFile(dir.file("idea.mid"))));
    const Outcome run = runKorvane({"suggest", dir.file("idea.mid")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole output is compared, so an extra line would fail too. Both notices share the last
    // line, and the tempo of 300 appears as 240.
    EXPECT_EQ(run.out, std::string("Tonalidad: ") + keyName(expected.key) + " (--key " + std::to_string(expected.key) +
                           ")\nEscala: " + scaleName(expected.scale) + " (--scale " + std::to_string(expected.scale) +
                           ")\nTempo: 240 BPM (--tempo 240)\nTonalidad sugerida: revisala. Bateria del canal 10 "
                           "omitida.\n");

    // The same through the plugin: the suggested parameters it sets on import.
    PluginHost host;
    host.editor().importIdea(dir.file("idea.mid"));
    ASSERT_TRUE(PluginHost::waitFor([&] { return host.instance().jobs().status() == korvane::kStatusPhraseLoaded; }));
    EXPECT_EQ(host.parameter(kParamKey), static_cast<float>(expected.key));
    EXPECT_EQ(host.parameter(kParamScale), static_cast<float>(expected.scale));
    EXPECT_EQ(host.parameter(kParamTempo), 240.0f);

    // A notes text on standard input, and one given inline.
    const std::string text = "120 4 4 3\n0 1 64 90 0 0 0\n1 1 67 90 0 1 0\n2 2 60 90 0 2 0\n";
    // "-" stands for standard input, while an argument that is itself a notes text is read
    // directly. Both runs finish before the first is checked.
    for (const Outcome& fromText : {runKorvane({"suggest", "-"}, text), runKorvane({"suggest", text})}) {
        ASSERT_EQ(fromText.status, 0) << fromText.err;
        // at() throws when there are fewer lines, so a short output fails the test and nothing is
        // read past the end.
        EXPECT_EQ(lines(fromText.out).at(2), "Tempo: 120 BPM (--tempo 120)");
        EXPECT_EQ(lines(fromText.out).at(3), "Tonalidad sugerida: revisala.");
    }
}

// The WAV holds, sample for sample, what the plugin plays once with the same settings.
TEST(CliTest, RenderIsThePluginsPlaybackOfThePhrase)
{
    TempDir dir;
    const Outcome run = runKorvane(
        {"render", kExampleMid, "-o", dir.file("idea.wav"), "--sound", "pluck", "--level", "-6", "--tempo", "140"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Wav wav = readWav(dir.file("idea.wav"));
    EXPECT_EQ(wav.info.samplerate, 48000);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);

    // The phrase ends at 7.925 beats; it plays on for 0.15 beat, then fades out over 5 ms (240 samples).
    const double playing = (7.925 + 0.15) * 60.0 / 140.0 * 48000.0;
    EXPECT_NEAR(static_cast<double>(wav.samples.size()), playing + 240.0, 2.0);

    ImportedExample example;
    ASSERT_TRUE(example.loaded);
    PluginHost& host = example.host;
    host.setParameter(kParamTempo, 140.0f);
    host.setParameter(kParamSound, 1.0f);
    host.setParameter(kParamLevel, -6.0f);
    // Without the loop the playback ends by itself, and the plugin shows that by setting Play back
    // to 0.
    host.setParameter(kParamLoop, 0.0f);
    // Set last, so that tempo, sound and level are in place before the first block plays.
    host.setParameter(kParamPlay, 1.0f);
    std::vector<float> played;
    // Runs until Play has been 0 after three blocks. The two after the block in which it fell make
    // 512 samples, more than the 240 of the fade. The length limit ends the loop if Play never
    // returns to 0.
    for (int tail = 0; tail < 3 && played.size() < 10 * wav.samples.size();) {
        host.run(256);
        played.insert(played.end(), host.left().begin(), host.left().end());
        if (host.parameter(kParamPlay) == 0.0f)
            ++tail;
    }
    // Has to stop the test on failure, since the iterators below would otherwise run past the end
    // of `played`.
    ASSERT_GT(played.size(), wav.samples.size());
    const std::vector<float> heard(played.begin(), played.begin() + static_cast<long>(wav.samples.size()));
    EXPECT_TRUE(heard == wav.samples);
    // What follows the WAV's last sample must be exact silence, so the file has cut nothing off.
    EXPECT_EQ(peakOf(std::vector<float>(played.begin() + static_cast<long>(wav.samples.size()), played.end())), 0.0f);
    // Two silent signals would also be equal; this makes sure that something was played.
    EXPECT_GT(peakOf(wav.samples), 0.01f);
}

// A single sine note: length and peak worked out from the phrase, the synthesiser's documented envelope and the
// engine's gain stages, without the plugin.
TEST(CliTest, RenderLengthAndPeakFollowFromThePhrase)
{
    struct Case {
        const char* level;
        // Ten to the power of dB / 20: -12 gives 10^-0.6, about 0.251, and -36 gives 10^-1.8,
        // about 0.016.
        double gain; // steady-state gain of the level
    } cases[] = {{"0", 1.0}, {"-12", std::pow(10.0, -0.6)}, {"-36", std::pow(10.0, -1.8)}};
    const std::string note = "120 4 4 1\n0 1 69 127 0 0 0\n"; // one beat of A4 at full velocity
    // At 120 BPM a beat is half a second, 24000 samples at 48000 Hz. The note then plays for 1.15
    // * 24000 = 27600 samples, and the fade makes it 27840, the 0.580 s that the command prints.
    const double samplesPerBeat = 24000.0;
    const double playingSamples = (1.0 + 0.15) * samplesPerBeat;
    const double step = 2.0 * 3.141592653589793 * 440.0 / 48000.0;
    // The factor for one sample; after 1.8 s the voice has fallen to 1/e.
    const double decay = std::exp(-1.0 / (1.8 * 48000.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TempDir dir;
        const Outcome run =
            runKorvane({"render", note, "-o", dir.file("a.wav"), "--sound", "Seno suave", "--level", c.level});
        ASSERT_EQ(run.status, 0) << run.err;
        const Wav wav = readWav(dir.file("a.wav"));
        EXPECT_NEAR(static_cast<double>(wav.samples.size()), playingSamples + 240.0, 2.0);

        // Sample n: the level glides from 0.25 by 0.002 a sample, the fade-in takes 240 samples, the voice is
        // 0.14 sin(n step) decaying over 1.8 s and soft-saturated, and the mix goes through tanh.
        double expected = 0.0;
        // The start value matters to the peak. At -12 dB the target of 0.251 is almost reached
        // from the start, but at -36 dB the level falls from 0.25 towards 0.016, so the loudest
        // sample comes early, near the end of the fade-in.
        double level = 0.25;
        for (int n = 0; n < static_cast<int>(playingSamples) - 1; ++n) {
            level += (c.gain - level) * 0.002;
            const double fade = std::min(1.0, (n + 1) / 240.0);
            const double voice = 0.14 * std::sin(n * step) * std::pow(decay, n);
            // Takes the largest of the discrete samples, as peakOf does with the file, since a
            // crest of the sine can fall between two of them.
            expected = std::max(expected, std::fabs(std::tanh(level * fade * voice / (1.0 + 0.25 * std::fabs(voice)))));
        }
        EXPECT_NEAR(peakOf(wav.samples), expected, expected * 1e-4);
        EXPECT_NE(run.out.find(dir.file("a.wav") + ": 0.580 s"), std::string::npos) << run.out;
    }
}

TEST(CliTest, FailuresPrintThePluginsSentence)
{
    TempDir dir;
    // The first bytes of a WAV file and no audio. The file serves twice: as an input that is not
    // MIDI, and as a file standing where the output folder should go.
    writeBytes(dir.file("song.wav"), {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The idea itself sits where the command would write the original.
    std::filesystem::create_directories(dir.file("keep"));
    std::filesystem::copy_file(kExampleMid, dir.file("keep/original.mid"));
    const std::vector<uint8_t> kept = readBytes(dir.file("keep/original.mid"));

    // Arguments with a newline are notes texts given inline. The path "keep/../keep/" names the
    // input's own folder in another spelling, so comparing the paths as text would not find the
    // clash.
    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    } cases[] = {
        {{"generate", dir.file("missing.mid"), "-o", dir.file("out")}, "No se pudo abrir el MIDI."},
        {{"suggest", dir.file("song.wav")}, "Selecciona un archivo MIDI .mid, no WAV ni un proyecto del DAW."},
        {{"generate", "100 4 4 1\n0 0 60 90 0 0 0\n", "-o", dir.file("out")}, "Nota de estado no valida."},
        {{"generate", "100 4 4 0\n", "-o", dir.file("out")}, "Importa o graba notas antes de generar."},
        {{"render", "100 4 4 0\n", "-o", dir.file("out.wav")}, "Importa o graba notas antes de generar."},
        {{"generate", kExampleMid, "-o", dir.file("out"), "--locks", "1,9000"}, "Bloqueos no validos."},
        {{"generate", kExampleMid, "-o", dir.file("out"), "--export", "2"},
         "Esta seleccion no tiene notas para exportar."},
        {{"generate", dir.file("keep/original.mid"), "-o", dir.file("keep")},
         "Elige otro nombre para conservar el MIDI original."},
        {{"generate", dir.file("keep/original.mid"), "-o", dir.file("keep/../keep/")},
         "Elige otro nombre para conservar el MIDI original."},
        {{"render", dir.file("keep/original.mid"), "-o", dir.file("keep/original.mid")},
         "Elige otro nombre para conservar el MIDI original."},
        {{"generate", kExampleMid, "-o", dir.file("song.wav")},
         dir.file("song.wav") + "/original.mid: No se pudo guardar el MIDI."},
        {{"render", kExampleMid, "-o", dir.file("nowhere/a.wav")}, "No se pudo guardar el WAV."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const Outcome run = runKorvane(c.arguments);
        // Status 1 is for arguments that are well formed but cannot be carried out, such as the
        // locks "1,9000"; a malformed list such as "1,,2" gets status 2 and the usage.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.sentence + "\n");
        EXPECT_EQ(run.out, "");
    }
    // Nothing was written anywhere.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_EQ(readBytes(dir.file("keep/original.mid")), kept);
    // Still one entry, so no temporary file was left beside the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("keep")), {}), 1);
}

TEST(CliTest, GenerateWritesAllFourFilesOrNone)
{
    TempDir dir;
    const std::string out = dir.file("out");
    ASSERT_TRUE(std::filesystem::create_directory(out));
    // Content that is no MIDI file, so any replacement by the command shows.
    const std::vector<uint8_t> kept{'o', 'l', 'd'};
    writeBytes(out + "/original.mid", kept);
    writeBytes(out + "/1-cercana.mid", kept);
    // Only the third file cannot take its place.
    ASSERT_TRUE(std::filesystem::create_directory(out + "/2-alternativa.mid"));

    const Outcome run = runKorvane({"generate", kExampleMid, "-o", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, out + "/2-alternativa.mid: No se pudo finalizar el archivo MIDI.\n");
    EXPECT_EQ(run.out, "");
    // Both names come before the blocked one, so their old content must still be there, or be
    // back, after the failure.
    EXPECT_EQ(readBytes(out + "/original.mid"), kept);
    EXPECT_EQ(readBytes(out + "/1-cercana.mid"), kept);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order. The list has no 3-explorar.mid and no temporary
    // file; 2-alternativa.mid is the folder made above.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1-cercana.mid", "2-alternativa.mid", "original.mid"}));

    // With the obstacle gone the same command must succeed, so the failed run left nothing behind
    // that blocks the next.
    std::filesystem::remove(out + "/2-alternativa.mid");
    EXPECT_EQ(runKorvane({"generate", kExampleMid, "-o", out}).status, 0);
    for (const char* name : kFileNames)
        EXPECT_NE(readBytes(out + "/" + name), kept) << name;
}

TEST(CliTest, BadArgumentsGetTheUsage)
{
    TempDir dir;
    const std::string out = dir.file("out");
    // Besides missing and malformed values, the list has options that belong to another command:
    // --level is accepted by render but not by generate, and --chords the other way round.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"compose", kExampleMid},
        {"generate"},
        {"generate", kExampleMid},
        {"generate", kExampleMid, "-o"},
        {"generate", kExampleMid, kExampleText, "-o", out},
        {"generate", kExampleMid, "-o", out, "--key", "H"},
        {"generate", kExampleMid, "-o", out, "--seed", "4x"},
        {"generate", kExampleMid, "-o", out, "--tempo", "nan"},
        {"generate", kExampleMid, "-o", out, "--export", "3"},
        {"generate", kExampleMid, "-o", out, "--locks", "1,,2"},
        {"generate", kExampleMid, "-o", out, "--level", "-6"},
        {"generate", kExampleMid, "-o", out, "--print=1"},
        {"render", kExampleMid},
        {"render", kExampleMid, "-o", out, "--chords", "1"},
        {"suggest", kExampleMid, "--key", "2"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // Joined into one string so that a failure shows which argument list it belongs to.
        std::string shown;
        for (const std::string& word : arguments)
            shown += word + " ";
        SCOPED_TRACE(shown);
        const Outcome run = runKorvane(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("Uso: korvane"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Checked once for the whole list: none of the refused commands created its output.
    EXPECT_FALSE(std::filesystem::exists(out));

    // Help that was asked for goes to standard output with status 0, whereas the usage after a
    // mistake goes to standard error with status 2.
    for (const char* command : {"suggest", "generate", "render"}) {
        SCOPED_TRACE(command);
        const Outcome run = runKorvane({command, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind(std::string("Uso: korvane ") + command, 0), 0u) << run.out;
    }
    EXPECT_EQ(runKorvane({"--help"}).status, 0);
}
