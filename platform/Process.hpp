#pragma once

// What the operating system tells a process about itself, once for POSIX and once for Windows.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::files {

// This process's identifier, to tell apart files that several instances write into one folder.
uint64_t processId();

// The arguments after the program name, as UTF-8 (Windows hands main() the ANSI code page's text).
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace korvane::files
