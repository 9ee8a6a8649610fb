#include <langinfo.h>
#include <locale.h>
#include <cstring>
#include "platform/Regional.h"

namespace {
// The first character of a strftime pattern that is not a conversion: the separator.
char SeparadorDe(const std::string& formato, char padrao) {
    for (size_t i = 0; i < formato.size(); ++i) {
        if (formato[i] == '%') { ++i; continue; }
        if (formato[i] != ' ') return formato[i];
    }
    return padrao;
}
}  // namespace

TFormatoRegional FormatoRegionalDoSistema() {
    TFormatoRegional f;  // Brazilian formats
    locale_t loc = newlocale(LC_ALL_MASK, "", (locale_t)0);
    if (!loc) return f;
    const char* nome = nullptr;
#ifdef _NL_LOCALE_NAME
    nome = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
#endif
    bool posix = !nome || std::strcmp(nome, "C") == 0 || std::strcmp(nome, "POSIX") == 0 ||
                 std::strncmp(nome, "C.", 2) == 0;
    if (!posix) {
        std::string d = nl_langinfo_l(D_FMT, loc);
        std::string t = nl_langinfo_l(T_FMT, loc);
        std::string dec = nl_langinfo_l(RADIXCHAR, loc);
        if (!d.empty()) {
            // Two-digit years read badly in a log; the short date keeps four digits.
            for (size_t p = d.find("%y"); p != std::string::npos; p = d.find("%y")) d[p + 1] = 'Y';
            f.formatoData = d;
            f.separadorData = SeparadorDe(d, '/');
        }
        if (!t.empty()) {
            f.formatoHora = t;
            f.separadorHora = SeparadorDe(t, ':');
        }
        if (dec.size() == 1) f.separadorDecimal = dec[0];
    }
    freelocale(loc);
    return f;
}
