/*
 * Turns version text into numbers and compares them part by part, so that 1.10 is newer than 1.9.
 */
#include "atualizacao/Versao.h"

std::optional<TVersao> LeVersao(const std::string& texto) {
    TVersao v;
    size_t i = 0;
    while (true) {
        size_t fim = texto.find('.', i);
        if (fim == std::string::npos) fim = texto.size();
        const std::string parte = texto.substr(i, fim - i);
        // Six digits at most keep stoul in range. "1." is refused because its last part is empty.
        if (parte.empty() || parte.size() > 6 || parte.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        v.push_back(static_cast<unsigned>(std::stoul(parte)));
        if (v.size() > 4) return std::nullopt;
        if (fim == texto.size()) break;
        i = fim + 1;
    }
    return v;
}

int ComparaVersoes(const TVersao& a, const TVersao& b) {
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        // "1.4" against "1.4.1" compares 0 with 1 in the third place and gives -1.
        const unsigned x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
