#pragma once

#include <string>
#include <vector>

namespace korvane::cli {

// Exit statuses: 0 done, 1 a failure with the plugin's sentence on standard error, 2 bad arguments.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Runs `korvane` with its arguments (argv without the program name).
int runCommandLine(const std::vector<std::string>& arguments);

} // namespace korvane::cli
