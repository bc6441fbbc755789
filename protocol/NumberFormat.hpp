#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

// Number forms of every protocol text. They never depend on the C locale: a host may have set one with a
// comma as decimal point, and a project saved there must load everywhere.

// Room that any single number below needs.
constexpr size_t kNumberTextCapacity = 32;

// General notation with 12 significant digits, trailing zeros dropped, exponent form below 1e-4 and from
// 1e12 up: 100, 0.5, 0.333333333333, 0.00104166666667, 1e-05. Writes at out, which has room for
// kNumberTextCapacity characters, and returns the end.
char* writeDouble(char* out, double value);

// The same form with 6 significant digits, for 32-bit floats.
char* writeFloat(char* out, float value);

char* writeInteger(char* out, int64_t value);
char* writeUnsigned(char* out, uint64_t value);

void appendDouble(std::string& out, double value);
void appendFloat(std::string& out, float value);
void appendInteger(std::string& out, int64_t value);
void appendUnsigned(std::string& out, uint64_t value);

std::string formatDouble(double value);
std::string formatFloat(float value);

} // namespace korvane
