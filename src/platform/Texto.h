#pragma once
#include <string_view>

// Names the agent compares without regard to case (settings sections and keys, column and
// parameter names, driver ids) are ASCII: a plain fold, the same whatever the process locale.
inline char MinusculaAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool IguaisSemCaixa(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (MinusculaAscii(a[i]) != MinusculaAscii(b[i])) return false;
    return true;
}
