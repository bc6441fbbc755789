/*
 * Runs the suggest, generate and render commands and turns their outcome into an exit code.
 * runCommandLine finds the command in a table, lets readArguments check the options against that
 * entry and calls its function. Each function loads the idea and starts from the settings the
 * plugin would have after importing it; generate and render then lay the given options over them,
 * build the proposal set and write their output. Failures travel as exceptions up to
 * runCommandLine, the one place that prints them.
 */
#include "Commands.hpp"

#include "CommandLine.hpp"
#include "Idea.hpp"
#include "WavWriter.hpp"

#include "actions/TabExport.hpp"
#include "actions/TabFileName.hpp"
#include "actions/WriteFiles.hpp"
#include "engine/ProposalGenerator.hpp"
#include "engine/Scale.hpp"
#include "engine/UserError.hpp"
#include "midi/MidiWriter.hpp"
#include "platform/FileReplacing.hpp"
#include "platform/FileSystem.hpp"
#include "plugin/PhrasePlayer.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/ParameterTable.hpp"
#include "protocol/PhraseText.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

namespace korvane::cli {

namespace {

// The help of render states 48 kHz in words, so both must change together.
constexpr int kSampleRate = 48000;

const char* const kGeneralUsage =
    "Uso: korvane COMANDO ...\n"
    "  korvane suggest IDEA                  tonalidad, escala y tempo sugeridos\n"
    "  korvane generate IDEA -o DIR [...]    la idea y tres propuestas como archivos .mid\n"
    "  korvane render IDEA -o SALIDA.wav     la frase tocada una vez por el sintetizador guia\n"
    "  korvane COMANDO --help                ayuda de cada comando\n";

const char* const kIdeaHelp =
    "IDEA es un archivo .mid (tipo 0 o 1), un archivo con una frase en el texto de notas del plugin\n"
    "(\"tempo numerador denominador cantidad\" y una linea \"inicio duracion nota velocidad canal id acorde\"\n"
    "por nota), ese mismo texto entre comillas, o - para leerlo de la entrada estandar.\n";

const char* const kSuggestUsage = "Uso: korvane suggest IDEA\n";
const char* const kGenerateUsage = "Uso: korvane generate IDEA -o DIR [opciones] [--print]\n";
const char* const kRenderUsage =
    "Uso: korvane render IDEA -o SALIDA.wav [--sound N|NOMBRE] [--level dB] [--tempo BPM]\n";

// "  --correct N           Corregir notas, 0..100 %, por defecto 100", and the names on a line of their own.
std::string optionLine(uint32_t index, const char* form, const std::string& names, const char* byDefault)
{
    // The range, unit and name come from the parameter table, so the help follows the plugin. Only
    // the form, the names and the default are passed in, because some defaults depend on the idea.
    const ParameterSpec& spec = kParameters[index];
    std::string line = std::string("  --") + spec.symbol + " " + form;
    // Descriptions start at column 24: "  --correct N" has 13 characters and is padded to 24. A
    // longer start still gets one space.
    line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
    line += std::string(spec.name) + ", " + floatText(spec.minimum) + ".." + floatText(spec.maximum);
    if (spec.unit[0] != '\0')
        line += std::string(" ") + spec.unit;
    line += std::string(", por defecto ") + byDefault + "\n";
    if (!names.empty())
        line += std::string(24, ' ') + "o por nombre: " + names + "\n";
    return line;
}

template <size_t N> std::string nameList(const char* const (&names)[N])
{
    std::string list;
    for (size_t i = 0; i < N; ++i)
        list += std::string(i == 0 ? "" : ", ") + names[i];
    return list;
}

std::string defaultText(uint32_t index)
{
    return floatText(kParameters[index].defaultValue);
}

std::string generateHelp()
{
    std::string help = kGenerateUsage;
    // These file names are written by hand, while runGenerate derives the real ones from kTabNames
    // through tabFileName. A renamed tab needs a change here too.
    help += "\nConstruye las tres propuestas como el plugin y escribe en DIR (se crea si falta) la idea y las\n"
            "propuestas, cada una con los bytes que escribe la exportacion del plugin (\"GUARDAR .MID\"):\n"
            "  original.mid  1-cercana.mid  2-alternativa.mid  3-explorar.mid\n"
            "(el nombre de cada pestana en minusculas, con \"-\" en lugar de espacios y \"/\").\n\n"
            "Sin opciones valen los ajustes del plugin justo despues de importar la idea: tonalidad, escala y\n"
            "tempo sugeridos y los demas por defecto. Cada valor se limita y redondea como el parametro.\n";
    help += optionLine(kParamKey, "N|NOMBRE", nameList(kKeyNames), "la sugerida");
    help += optionLine(kParamScale, "N|NOMBRE", nameList(kScaleNames), "la sugerida");
    // Runs over consecutive parameter indexes, whereas commands() lists the accepted ones by name.
    // A parameter added inside this range would appear in the help but be refused until it is
    // added there. The temporary string behind c_str() lives until optionLine has returned.
    for (uint32_t index = kParamCorrect; index <= kParamPreserve; ++index)
        help += optionLine(index, "N", "", defaultText(index).c_str());
    help += optionLine(kParamStyle, "N|NOMBRE", nameList(kProgramNames), kProgramNames[0]);
    help += optionLine(kParamChords, "0|1", "", defaultText(kParamChords).c_str());
    help += optionLine(kParamSeed, "N", "", defaultText(kParamSeed).c_str());
    help += optionLine(kParamTempo, "BPM", "", "el de la idea");
    help += "  --locks ID,ID,...     notas bloqueadas: pasan sin cambios (en un .mid, el id es el orden de\n"
            "                        la nota por inicio, desde 0)\n"
            "  --export 0|1|2        0 todas las notas, 1 solo melodia, 2 solo acordes anadidos; por defecto 0\n"
            "  --print               muestra tambien cada frase en el texto de notas\n\n"
            "Una frase sin notas en la seleccion de --export no se escribe: se avisa con la frase del plugin.\n"
            "Salida: 0 hecho, 1 fallo (con la frase del plugin), 2 argumentos no validos.\n\n";
    help += kIdeaHelp;
    return help;
}

std::string renderHelp()
{
    std::string help = kRenderUsage;
    help += "\nToca la frase de la idea una vez por el sintetizador guia, como \"ESCUCHAR\" con \"Repetir\"\n"
            "apagado en un plugin recien abierto, y la guarda como WAV mono a 48 kHz con muestras de 32 bits\n"
            "en coma flotante. Dura la frase mas 0.15 pulsos y el fundido de 5 ms.\n";
    help += optionLine(kParamSound, "N|NOMBRE", nameList(kSoundNames), kSoundNames[0]);
    help += optionLine(kParamLevel, "dB", "", defaultText(kParamLevel).c_str());
    help += optionLine(kParamTempo, "BPM", "", "el de la idea");
    help += "\n";
    help += kIdeaHelp;
    return help;
}

std::string suggestHelp()
{
    std::string help = kSuggestUsage;
    help += "\nImporta la idea como el plugin y muestra la tonalidad, la escala y el tempo sugeridos, con los\n"
            "valores de las opciones de generate, y el mensaje de la importacion con sus avisos.\n\n";
    help += kIdeaHelp;
    return help;
}

// The message without the space that ends the plugin's sentences.
std::string messageLine(std::string message)
{
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    return message + "\n";
}

// The result refers into arguments, which must outlive it. With several words the error names the
// second, the first one too many.
const std::string& onlyWord(const Arguments& arguments, const char* what)
{
    if (arguments.words.empty())
        throw UsageError(std::string("falta ") + what);
    if (arguments.words.size() > 1)
        throw UsageError("sobra: " + arguments.words[1]);
    return arguments.words[0];
}

// Parameter options by their symbols, checked before the idea is read so that a typo costs nothing.
struct ParameterOverrides {
    // Kept in the order given. apply writes them in that order, so for "--tempo 90 --tempo 120"
    // the value 120 remains.
    std::vector<std::pair<uint32_t, float>> values;
    std::string output;

    void apply(ParameterValues& parameters) const
    {
        for (const auto& [index, value] : values)
            parameters[index] = value;
    }
};

std::optional<uint32_t> parameterBySymbol(const std::string& option)
{
    // The outputs and the switches after them (MIDI out, following the host) do not concern files.
    for (uint32_t index = 0; index < kParamPosition; ++index) {
        // The table's symbol is also the option's name, so renaming a symbol renames the option.
        if (option == std::string("--") + kParameters[index].symbol)
            return index;
    }
    // The callers skip an option without an index. Misspelled names do not get that far, since
    // readArguments has already refused them.
    return std::nullopt;
}

std::set<std::string> parameterOptions(std::initializer_list<uint32_t> indexes)
{
    // Both spellings must be in the set because readArguments does not merge them; the commands
    // test for each.
    std::set<std::string> names = {"-o", "--output"};
    for (uint32_t index : indexes)
        names.insert(std::string("--") + kParameters[index].symbol);
    return names;
}

int runSuggest(const Arguments& arguments)
{
    const Idea idea = loadIdea(onlyWord(arguments, "IDEA"));
    const ParameterValues parameters = settingsAfterImport(idea);
    // Parameters are floats, while keyName and scaleName are called with whole indexes. The
    // printed --key, --scale and --tempo values can be passed on to generate.
    const auto key = static_cast<int32_t>(parameters[kParamKey]);
    const auto scale = static_cast<int32_t>(parameters[kParamScale]);
    const std::string tempo = floatText(parameters[kParamTempo]);
    std::cout << "Tonalidad: " << keyName(key) << " (--key " << key << ")\n"
              << "Escala: " << scaleName(scale) << " (--scale " << scale << ")\n"
              << "Tempo: " << tempo << " BPM (--tempo " << tempo << ")\n"
              << messageLine(kImportDone + idea.phrase.notice);
    return kExitDone;
}

// Counts the notes an export selection keeps. For notes whose chord marks are 0, 0 and 1, melody
// only gives 2, chords only gives 1 and everything gives 3.
size_t selectedNotes(const Phrase& phrase, ExportSelection selection)
{
    if (selection != kExportMelodyOnly && selection != kExportChordsOnly)
        return phrase.notes.size();
    const uint32_t chord = selection == kExportChordsOnly ? 1 : 0;
    return static_cast<size_t>(std::count_if(phrase.notes.begin(), phrase.notes.end(),
                                             [chord](const PhraseNote& note) { return note.chord == chord; }));
}

int runGenerate(const Arguments& arguments)
{
    ParameterOverrides overrides;
    // Stays empty without --locks, and then the locked ids that generationSettings provides are
    // left alone.
    std::optional<std::set<uint32_t>> locks;
    ExportSelection selection = kExportEverything;
    bool print = false;
    // Every value is checked here, before the idea is loaded. A repeated option overwrites the
    // earlier one.
    for (const auto& [name, value] : arguments.options) {
        if (name == "-o" || name == "--output")
            overrides.output = value;
        else if (name == "--locks")
            locks = locksOption(value);
        else if (name == "--export")
            selection = exportOption(value);
        else if (name == "--print")
            print = true;
        else if (const std::optional<uint32_t> index = parameterBySymbol(name))
            overrides.values.emplace_back(*index, parameterOption(*index, value));
    }
    const std::string& ideaArgument = onlyWord(arguments, "IDEA");
    if (overrides.output.empty())
        throw UsageError("falta -o DIR");

    const Idea idea = loadIdea(ideaArgument);
    ParameterValues parameters = settingsAfterImport(idea);
    // The order matters: the options must replace the suggested values before generationSettings
    // reads them.
    overrides.apply(parameters);
    GenerationSettings settings = generationSettings(parameters);
    if (locks)
        settings.lockedIds = *locks;
    if (idea.phrase.notes.empty())
        throw UserError(kNothingToGenerate);
    const ProposalSet set = buildProposalSet(idea.phrase, settings);

    std::array<std::string, kPhraseCount> targets;
    // All targets are compared with the idea's file before any proposal is built or any file is
    // touched.
    for (int i = 0; i < kPhraseCount; ++i) {
        targets[i] = files::joinPath(overrides.output, tabFileName(kTabNames[i], TabFileNameForm::inFolder));
        // The idea's own file is never overwritten, as in the plugin's export.
        if (!idea.path.empty() && isSameFile(targets[i], idea.path))
            throw UserError(kExportWouldReplaceSource);
    }
    // Everything is built before anything is written: a failure leaves DIR as it was.
    std::array<std::vector<uint8_t>, kPhraseCount> files;
    std::array<std::string, kPhraseCount> skipped;
    int written = 0;
    for (int i = 0; i < kPhraseCount; ++i) {
        // The plugin's export of each tab, from a set just built; a tab with no note in the selection is skipped.
        try {
            files[i] = tabExportBytes(&set, false, i, static_cast<double>(settings.values[kParamTempo]), selection);
        } catch (const UserError& error) {
            // The same exception type covers an empty selection and a real failure. If the phrase
            // does have selected notes, the failure is real and ends the command.
            if (selectedNotes(set.phrases[i], selection) != 0)
                throw;
            // The text doubles as the mark of a skipped tab: the loops below treat an empty string
            // as a file to write. With --export 2, an idea without chord marks skips the original
            // while proposals with added chords are still written.
            skipped[i] = error.what();
            continue;
        }
        ++written;
    }
    // When every tab was skipped, the command fails with the first tab's message, before the
    // folder is created.
    if (written == 0)
        throw UserError(skipped[0]);

    // All four files are complete beside their targets before the first replaces its target, so a failure leaves
    // DIR as it was; the message names the file that failed.
    files::createDirectories(overrides.output);
    // The bytes are moved out of files, which must not be read afterwards. The targets are copied
    // because they are printed below.
    std::vector<FileToWrite> toWrite;
    for (int i = 0; i < kPhraseCount; ++i) {
        if (skipped[i].empty())
            toWrite.push_back({targets[i], std::move(files[i])});
    }
    writeFilesAllOrNone(toWrite);

    std::cout << "Ajustes:";
    // Prints the settings actually used, including suggested and rounded values, in a form that
    // can be given back as options.
    for (uint32_t index = kParamKey; index <= kParamTempo; ++index)
        std::cout << " --" << kParameters[index].symbol << ' ' << floatText(settings.values[index]);
    // An empty set is left out, which also keeps pop_back from running on an empty string.
    if (!settings.lockedIds.empty()) {
        std::string ids = formatLocksText(settings.lockedIds);
        // Drops the separator at the end before the others become commas: "3 7 " turns into "3,7",
        // the form --locks reads.
        ids.pop_back();
        std::replace(ids.begin(), ids.end(), ' ', ',');
        std::cout << " --locks " << ids;
    }
    std::cout << " --export " << selection << '\n' << messageLine(kGenerateDone + idea.phrase.notice);
    // Written files go to stdout and skipped ones to stderr, so the output does not list a file
    // that was not made.
    for (int i = 0; i < kPhraseCount; ++i) {
        if (skipped[i].empty())
            std::cout << targets[i] << '\n';
        else
            std::cerr << targets[i] << ": " << skipped[i] << '\n';
    }
    // Shows all phrases in full, including skipped tabs and notes that --export left out.
    if (print) {
        for (int i = 0; i < kPhraseCount; ++i)
            std::cout << kTabNames[i] << '\n' << formatPhraseText(set.phrases[i]);
    }
    std::cout << kExportDone << '\n';
    return kExitDone;
}

int runRender(const Arguments& arguments)
{
    // As in runGenerate, option values are checked before the idea is loaded.
    ParameterOverrides overrides;
    for (const auto& [name, value] : arguments.options) {
        if (name == "-o" || name == "--output")
            overrides.output = value;
        else if (const std::optional<uint32_t> index = parameterBySymbol(name))
            overrides.values.emplace_back(*index, parameterOption(*index, value));
    }
    const std::string& ideaArgument = onlyWord(arguments, "IDEA");
    if (overrides.output.empty())
        throw UsageError("falta -o SALIDA.wav");

    const Idea idea = loadIdea(ideaArgument);
    ParameterValues parameters = settingsAfterImport(idea);
    overrides.apply(parameters);
    const GenerationSettings settings = generationSettings(parameters);
    // Without notes the plugin has nothing to play.
    if (idea.phrase.notes.empty())
        throw UserError(kNothingToGenerate);
    // Tested before rendering starts, so the idea's own file cannot be replaced by the sound.
    if (!idea.path.empty() && isSameFile(overrides.output, idea.path))
        throw UserError(kExportWouldReplaceSource);

    // The plugin plays the copy of the source in its proposal set: its events and its loop length.
    const ProposalSet set = buildProposalSet(idea.phrase, settings);
    // As in a fresh plugin with `play` on, `loop` and `bypass` off and nothing at the MIDI input.
    PlaybackBlock block;
    // The block points into the events of set, so set has to stay alive and unchanged while the
    // player runs.
    block.events = set.events[0].data();
    block.eventCount = set.events[0].size();
    block.lengthBeats = set.lengthBeats[0];
    block.clock.playing = true;
    block.clock.tempo = parameters[kParamTempo];
    block.clock.sampleRate = kSampleRate;
    PhrasePlayer player;
    player.setSampleRate(kSampleRate);
    // The whole phrase is started as a single block; the samples are then drawn one at a time
    // inside the callback.
    player.startBlock(block);
    const float targetLevel = levelGain(parameters[kParamLevel]);
    const GuideSound sound = guideSoundFromParameter(parameters[kParamSound]);
    // Starts at the plugin's initial level and glides to the target one step per sample, instead
    // of starting at the requested level.
    float level = kInitialLevel;
    size_t frames = 0;
    float peak = 0.0f;
    // Fills one buffer per call. The player, level, frames and peak are captured by reference, so
    // a later call continues where the last one stopped. Once the phrase is over it returns fewer
    // samples than asked for, possibly 0.
    writeWavReplacing(overrides.output, kSampleRate, [&](float* out, size_t count) {
        size_t rendered = 0;
        while (rendered < count) {
            // The sample must be rendered before audible() is tested, because rendering is what
            // advances the fade.
            const float played = player.renderSample(sound);
            glideLevel(level, targetLevel);
            // The phrase ends with the sample that its fade brings to silence, which is not written.
            if (!player.audible())
                break;
            out[rendered] = guideOutput(level, 0.0f, played);
            // The peak is taken from the output after the level is applied, so the summary
            // describes the samples in the file.
            peak = std::max(peak, std::fabs(out[rendered]));
            ++rendered;
        }
        frames += rendered;
        return rendered;
    });

    char summary[128];
    // 96000 frames print as 2.000 s, and a peak of 0.5 as -6.0 dBFS. The floor replaces a smaller
    // peak, so a silent render does not pass 0 to log10.
    std::snprintf(summary, sizeof summary, ": %.3f s, pico %.1f dBFS\n", static_cast<double>(frames) / kSampleRate,
                  20.0 * std::log10(static_cast<double>(std::max(peak, kSilenceFloor))));
    std::cout << overrides.output << summary;
    return kExitDone;
}

// One row of the command table. help is a function, so the long text is built only when asked for.
// valued and flags are the option names readArguments accepts for this command.
struct Command {
    const char* name;
    const char* usage;
    std::string (*help)();
    int (*run)(const Arguments&);
    std::set<std::string> valued;
    std::set<std::string> flags;
};

// These sets must agree with the option loops of the run functions: a name accepted here without a
// branch there would be ignored without a message.
std::vector<Command> commands()
{
    std::set<std::string> generateOptions =
        parameterOptions({kParamKey, kParamScale, kParamCorrect, kParamQuantize, kParamSwing, kParamLength,
                          kParamPreserve, kParamStyle, kParamChords, kParamSeed, kParamTempo});
    generateOptions.insert({"--locks", "--export"});
    return {
        {"suggest", kSuggestUsage, suggestHelp, runSuggest, {}, {}},
        {"generate", kGenerateUsage, generateHelp, runGenerate, generateOptions, {"--print"}},
        {"render", kRenderUsage, renderHelp, runRender, parameterOptions({kParamSound, kParamLevel, kParamTempo}), {}},
    };
}

} // namespace

int runCommandLine(const std::vector<std::string>& arguments)
{
    // Without a command the usage is an error and goes to stderr; asked for by name, it goes to
    // stdout and counts as success.
    if (arguments.empty()) {
        std::cerr << kGeneralUsage;
        return kExitUsage;
    }
    const std::string& name = arguments[0];
    if (name == "--help" || name == "-h" || name == "help") {
        std::cout << kGeneralUsage << '\n' << kIdeaHelp;
        return kExitDone;
    }
    // Declared outside the try block because command points into it and the UsageError handler
    // still reads the name and usage.
    const std::vector<Command> table = commands();
    const auto command =
        std::find_if(table.begin(), table.end(), [&](const Command& entry) { return name == entry.name; });
    if (command == table.end()) {
        std::cerr << "korvane: comando desconocido: " << name << '\n' << kGeneralUsage;
        return kExitUsage;
    }
    try {
        const Arguments parsed = readArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()),
                                               command->valued, command->flags);
        // Help is served after the whole line has been read, so an unknown option next to --help
        // is still an error. A missing IDEA is not, since only the run functions look for it.
        if (parsed.help) {
            std::cout << command->help();
            return kExitDone;
        }
        return command->run(parsed);
    } catch (const UsageError& error) {
        // The specific handlers must stand before the one for std::exception, which would
        // otherwise take a UsageError too. Only this case repeats the command's usage.
        std::cerr << "korvane " << command->name << ": " << error.what() << '\n'
                  << command->usage << "Mas ayuda: korvane " << command->name << " --help\n";
        return kExitUsage;
    } catch (const UserError& error) {
        // These texts are the plugin's own sentences for the user, so they are printed without a
        // prefix.
        std::cerr << error.what() << '\n';
        return kExitFailed;
    } catch (const std::exception&) {
        // Any other exception gets a general sentence; its own text is not shown.
        std::cerr << kUnexpectedFailure << '\n';
        return kExitFailed;
    }
}

} // namespace korvane::cli
