#pragma once
#include <string>
#include <string_view>

// The agent keeps text in UTF-8; Windows' wide-character calls take UTF-16.
std::wstring Amplo(std::string_view utf8);
std::string Utf8(std::wstring_view utf16);
