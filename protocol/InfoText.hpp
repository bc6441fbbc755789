#pragma once

#include "protocol/EditorLink.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The "info" state, a one-line status summary that hosts and tools read: nine numbers and the status message, separated
// by single spaces, without a final line feed. The message runs to the end and may be empty or hold spaces.
std::string formatInfoText(int32_t statusCode, bool settingsDirty, uint64_t noteCount, float position, float key,
                           float scale, float tempo, float record, float play, std::string_view statusMessage);
// The same, of the status part of the page's snapshot.
std::string formatInfoText(const PageStatus& status);

// What a reader keeps of the info text. statusLine holds the message with the space before it.
struct InfoTextFields {
    int32_t statusCode = 0;
    int32_t settingsDirty = 0;
    uint64_t noteCount = 0;
    float position = 0.0f;
    float key = 0.0f;
    float scale = 0.0f;
    float tempo = 0.0f;
    float record = 0.0f;
    float play = 0.0f;
    std::string statusLine;
};

// Reads the nine numbers in order, then takes the rest of the text up to a line feed or its end as the
// status line. Reading stops at the first field that fails, leaving it and every later field (the status
// line included) as they were. Returns whether every field was read.
bool readInfoText(std::string_view text, InfoTextFields& fields);

} // namespace korvane
