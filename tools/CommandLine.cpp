/*
 * Splits the command line into words and options, and turns the text of an option into a value
 * under the plugin's own rules. readArguments checks only option names, against the sets its
 * caller passes. The texts stay unread until the command hands them to parameterOption,
 * locksOption or exportOption. Malformed input leaves as a UsageError, so callers have no error
 * result to test, and no state is kept between calls.
 */
#include "CommandLine.hpp"

#include "engine/Scale.hpp"
#include "protocol/LocksText.hpp"
#include "protocol/NumberReader.hpp"
#include "protocol/ParameterTable.hpp"

#include <charconv>
#include <cmath>

namespace korvane::cli {


namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z are folded, so the bytes of an accented letter must match exactly. A text that is
// shorter or longer than the name does not match.
bool sameName(const std::string& text, const char* name)
{
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i == text.size() || lowerAscii(text[i]) != lowerAscii(name[i]))
            return false;
    }
    return i == text.size();
}

// Index of the name in the table, or -1.
template <size_t N> int findName(const std::string& text, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        if (sameName(text, names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

int findParameterName(uint32_t index, const std::string& text)
{
    switch (index) {
    case kParamKey:
        return findName(text, kKeyNames);
    case kParamScale:
        return findName(text, kScaleNames);
    case kParamStyle:
        return findName(text, kProgramNames);
    case kParamSound:
        return findName(text, kSoundNames);
    default:
        return -1;
    }
}

} // namespace

Arguments readArguments(const std::vector<std::string>& argv, const std::set<std::string>& valued,
                        const std::set<std::string>& flags)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        // A lone "-" has size 1 and so counts as a word.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            arguments.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            arguments.help = true;
            continue;
        }
        std::string name = word;
        std::string value;
        bool hasValue = false;
        const size_t equals = word.find('=');
        // Only long options split at the equals sign: "--tempo=96" gives "--tempo" and "96", while
        // "-o=x" stays whole and is looked up under that name.
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            value = word.substr(equals + 1);
            hasValue = true;
        }
        if (flags.count(name) != 0) {
            if (hasValue)
                throw UsageError(name + " no lleva valor");
            arguments.options.emplace_back(name, "");
            continue;
        }
        if (valued.count(name) == 0)
            throw UsageError("opcion desconocida: " + name);
        if (!hasValue) {
            if (i + 1 == argv.size())
                throw UsageError(name + " necesita un valor");
            // The next argument is taken as it stands, even with a leading dash, so "--level -6"
            // works.
            value = argv[++i];
        }
        arguments.options.emplace_back(name, value);
    }
    return arguments;
}

float parameterOption(uint32_t index, const std::string& text)
{
    // Names are tried first. The position in the table is the parameter's value, so the third name
    // gives 2.
    const int named = findParameterName(index, text);
    if (named >= 0)
        return static_cast<float>(named);
    NumberReader reader(text);
    float value = 0.0f;
    // The whole text must be the number: "--seed 4x" is a mistake, not 4.
    if (!reader.readFloat(value) || !reader.rest().empty())
        throw UsageError(std::string("valor no valido para --") + kParameters[index].symbol + ": " + text);
    return normalizeParameterValue(index, value);
}

std::set<uint32_t> locksOption(const std::string& text)
{
    std::string ids;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string id = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The empty test also catches "3,,7" and a comma at the end.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError("--locks espera ids separados por comas: " + text);
        // Rebuilds the list in the form parseLocksText reads: "3,7" becomes "3 7 ".
        ids += id;
        ids += ' ';
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The plugin's own reader of the "locks" state sets the limits.
    return parseLocksText(ids);
}

ExportSelection exportOption(const std::string& text)
{
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '2')
        return static_cast<ExportSelection>(text[0] - '0');
    throw UsageError("--export espera 0, 1 o 2: " + text);
}

std::string floatText(float value)
{
    // No float in its shortest form comes near 64 characters, so the error code is not checked.
    // to_chars writes no terminator; result.ptr marks the end.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace korvane::cli
