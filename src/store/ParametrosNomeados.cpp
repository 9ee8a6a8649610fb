#include "store/ParametrosNomeados.h"

namespace {

bool InicioDeNome(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool ParteDeNome(unsigned char c) {
    return InicioDeNome(c) || (c >= '0' && c <= '9') || c == '$';
}

}  // namespace

TSqlPosicional ParaParametrosPosicionais(const std::string& sql) {
    TSqlPosicional r;
    r.sql.reserve(sql.size());
    const size_t n = sql.size();
    size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted run ends at the next same quote; a doubled quote inside simply
            // closes and reopens the run, which copies the same bytes.
            size_t fim = sql.find(c, i + 1);
            fim = (fim == std::string::npos) ? n : fim + 1;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            size_t fim = sql.find('\n', i + 2);
            fim = (fim == std::string::npos) ? n : fim + 1;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t fim = sql.find("*/", i + 2);
            fim = (fim == std::string::npos) ? n : fim + 2;
            r.sql.append(sql, i, fim - i);
            i = fim;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            r.sql.append("::");
            i += 2;
        } else if (c == ':' && i + 1 < n && InicioDeNome(static_cast<unsigned char>(sql[i + 1]))) {
            size_t fim = i + 2;
            while (fim < n && ParteDeNome(static_cast<unsigned char>(sql[fim]))) ++fim;
            r.nomes.push_back(sql.substr(i + 1, fim - i - 1));
            r.sql.push_back('?');
            i = fim;
        } else {
            r.sql.push_back(c);
            ++i;
        }
    }
    return r;
}
