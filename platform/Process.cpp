/*
 * Picks one of two implementations at compile time; Windows splits and converts its own UTF-16
 * command line, while POSIX copies argv unchanged.
 */
#include "platform/Process.hpp"

#ifdef _WIN32
#include "platform/WindowsText.hpp"

#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace korvane::files {

#ifdef _WIN32

uint64_t processId()
{
    return ::GetCurrentProcessId();
}

std::vector<std::string> commandLineArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    // The array and its strings are one block, so a single LocalFree suffices.
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow(words[i]));
    ::LocalFree(words);
    return arguments;
}

#else

uint64_t processId()
{
    return static_cast<uint64_t>(::getpid());
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // With argc 0, argv + 1 would lie past argv + argc, an invalid range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

#endif

} // namespace korvane::files
