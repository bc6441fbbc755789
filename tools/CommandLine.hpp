#pragma once

// Reading the command line: words, options and the values of the plugin's parameters.

#include "engine/ExportSelection.hpp"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane::cli {

// Arguments the command cannot use; the text says which, and the caller adds the command's usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options; // in the order given; the last of a name wins
    bool help = false;
};

// Options are "--name value", "--name=value" and "-o value"; the names in `flags` take no value, and "--" ends
// the options. "-" alone is a word (standard input). An option outside `valued` and `flags` is a UsageError.
Arguments readArguments(const std::vector<std::string>& argv, const std::set<std::string>& valued,
                        const std::set<std::string>& flags);

// The value that the plugin's parameter takes when set to the option's text: a number, or for key, scale,
// style and sound one of their Spanish names (any letter case); clamped and rounded like the parameter.
float parameterOption(uint32_t index, const std::string& text);

// "--locks 3,7,12": note ids separated by commas. Throws UsageError for a malformed list and UserError
// kLocksInvalid for ids the plugin refuses.
std::set<uint32_t> locksOption(const std::string& text);

// "--export": 0 every note, 1 melody only, 2 added chord notes only.
ExportSelection exportOption(const std::string& text);

// The shortest text that reads back as the same 32-bit float: "96", "104.5".
std::string floatText(float value);

} // namespace korvane::cli
