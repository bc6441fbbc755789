#pragma once

// The conversions between the product's UTF-8 text and the UTF-16 the Windows API takes, for the platform
// sources built on Windows only.

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace korvane::files {

// UTF-8 to UTF-16; empty for text that is not valid UTF-8 or holds a NUL, which no file can be named by.
inline std::wstring widen(const std::string& text)
{
    if (text.empty() || text.find('\0') != std::string::npos || text.size() > 32767)
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(std::size_t(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

inline std::string narrow(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string result(std::size_t(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.pop_back();
    return result;
}

} // namespace korvane::files

#endif
