#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct ExportValue {
    int32_t selection = 0; // 0 every note, 1 melody only, 2 added chord notes only
    std::string path;
};

// The value of "export": a digit 0, 1 or 2, "|", then the target path to the end. A value of any other form,
// the empty text and "1|" without a path included, gives nothing.
inline std::optional<ExportValue> parseExportValue(std::string_view value)
{
    if (value.size() < 3 || value[1] != '|' || value[0] < '0' || value[0] > '2')
        return std::nullopt;
    return ExportValue{value[0] - '0', std::string(value.substr(2))};
}

} // namespace korvane
