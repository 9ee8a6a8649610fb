/*
 * Converts text between UTF-8 and UTF-16, each way with one call that measures and a second that
 * fills.
 */
#include "shell/win32/TextoWin.h"
#include <windows.h>

std::wstring Amplo(std::string_view utf8) {
    // The system call rejects a zero length, so empty text returns first.
    if (utf8.empty()) return {};
    // Invalid bytes become U+FFFD rather than failing the whole text.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring r(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), r.data(), n);
    return r;
}

std::string Utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    // With an explicit input length, n counts bytes without a terminator: "é", one UTF-16 unit,
    // gives 2.
    std::string r(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), r.data(), n, nullptr, nullptr);
    return r;
}
