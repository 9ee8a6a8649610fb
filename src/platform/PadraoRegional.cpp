#include "platform/Regional.h"

namespace {
// The strftime conversion for a run of `n` equal letters of a Windows picture, or null when
// the letter is not one of the picture's.
const char* Conversao(char letra, size_t n) {
    switch (letra) {
        case 'd': return n == 1 || n == 2 ? "%d" : n == 3 ? "%a" : "%A";
        case 'M': return n == 1 || n == 2 ? "%m" : n == 3 ? "%b" : "%B";
        case 'y': return "%Y";  // two-digit years read badly in a log
        case 'H': return "%H";
        case 'h': return "%I";
        case 'm': return "%M";
        case 's': return "%S";
        case 't': return "%p";
        case 'g': return "";  // the era: nothing in the calendars the agent meets
        default: return nullptr;
    }
}

void Literal(std::string& r, char c) {
    if (c == '%') r += '%';
    r += c;
}
}  // namespace

std::string PadraoWindowsParaStrftime(const std::string& p) {
    std::string r;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') {
            // Quoted text is literal; two quotes stand for one, inside quotes or out.
            if (i + 1 < p.size() && p[i + 1] == '\'') {
                r += '\'';
                i += 2;
                continue;
            }
            for (++i; i < p.size(); ++i) {
                if (p[i] != '\'') {
                    Literal(r, p[i]);
                } else if (i + 1 < p.size() && p[i + 1] == '\'') {
                    r += '\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == c) ++n;
        if (const char* conv = Conversao(c, n)) {
            r += conv;
            i += n;
        } else {
            Literal(r, c);
            ++i;
        }
    }
    // An era dropped from the end leaves the blank that stood before it.
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

char SeparadorDoPadrao(const std::string& formato, char padrao) {
    for (size_t i = 0; i < formato.size(); ++i) {
        if (formato[i] == '%') {
            ++i;
            continue;
        }
        if (formato[i] != ' ') return formato[i];
    }
    return padrao;
}
