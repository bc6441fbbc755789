#pragma once

// The parameters as a host must see them, read from tests/parameters.tsv: the one hand-written copy of the
// table that every host-facing test checks against.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::testing {

struct GoldenParameter {
    std::string symbol;
    std::string name;
    std::string unit;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    bool automatable = false;
    bool boolean = false;
    bool integer = false;
    bool output = false;

    // The framework's hint bits.
    uint32_t hints() const
    {
        return (automatable ? 0x01u : 0u) | (boolean ? 0x02u : 0u) | (integer ? 0x04u : 0u) | (output ? 0x10u : 0u);
    }
};

inline std::string goldenParameterPath()
{
    const char* sourceDir = std::getenv("KORVANE_SOURCE_DIR");
    return std::string(sourceDir != nullptr ? sourceDir : ".") + "/tests/parameters.tsv";
}

// Fails the calling test when the file is missing or a line is malformed.
inline std::vector<GoldenParameter> goldenParameters()
{
    std::vector<GoldenParameter> rows;
    std::ifstream file(goldenParameterPath());
    EXPECT_TRUE(file.good()) << "cannot read " << goldenParameterPath();
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        if (fields.size() == 6)
            fields.emplace_back(); // a row without hints
        EXPECT_EQ(fields.size(), 7u) << line;
        if (fields.size() != 7)
            continue;
        GoldenParameter row;
        row.symbol = fields[0];
        row.name = fields[1];
        row.unit = fields[2];
        row.minimum = std::stof(fields[3]);
        row.maximum = std::stof(fields[4]);
        row.defaultValue = std::stof(fields[5]);
        row.automatable = fields[6].find('a') != std::string::npos;
        row.boolean = fields[6].find('b') != std::string::npos;
        row.integer = fields[6].find('i') != std::string::npos;
        row.output = fields[6].find('o') != std::string::npos;
        rows.push_back(row);
    }
    return rows;
}

} // namespace korvane::testing
