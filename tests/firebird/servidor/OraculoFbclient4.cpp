// Trixie's own 4.0 client as the oracle for the 4.0 types. A program of ours cannot link it:
// the host has only 3.0's headers and library, and trixie's library wants trixie's C library
// and loader. Its isql-fb, inside the root, is that library's own reader and needs no build.
#ifndef _WIN32
#include "firebird/servidor/OraculoFbclient4.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<std::vector<std::string>> LeituraPeloOraculo4(const std::string& pasta, const std::string& porta,
                                                          const std::string& senha, const std::string& banco,
                                                          const std::string& sql) {
    // The script goes through the shared data folder; the password inside it, not on a
    // command line.
    static std::atomic<int> n{0};
    const std::string script = pasta + "/data/oraculo-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".sql";
    {
        std::ofstream f(script);
        f << "set list on;\nconnect '127.0.0.1/" << porta << ":" << banco << "' user 'SYSDBA' password '" << senha
          << "';\n" << sql << ";\n";
    }
    const std::string cmd = "'" VENDRILL_SOURCE_DIR "/scripts/fbserver' isql4 '" + pasta + "' -q -ch UTF8 -b -i '" +
                            script + "' 2>&1";
    std::string saida;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("popen: " + cmd);
    char buf[4096];
    for (size_t lidos; (lidos = std::fread(buf, 1, sizeof buf, p)) > 0;) saida.append(buf, lidos);
    const int st = ::pclose(p);
    std::remove(script.c_str());
    if (st != 0) throw std::runtime_error("isql-fb do 4.0 falhou: " + saida);

    // "NAME   value" a line, a blank line after each row.
    std::vector<std::vector<std::string>> linhas;
    std::vector<std::string> linha;
    std::istringstream in(saida);
    for (std::string l; std::getline(in, l);) {
        if (l.find_first_not_of(" \t\r") == std::string::npos) {
            if (!linha.empty()) linhas.push_back(std::move(linha));
            linha.clear();
            continue;
        }
        const size_t fimNome = l.find_first_of(" \t");
        const size_t ini = fimNome == std::string::npos ? l.size() : l.find_first_not_of(" \t", fimNome);
        const size_t fim = l.find_last_not_of(" \t\r");
        linha.push_back(ini == std::string::npos || ini > fim ? std::string() : l.substr(ini, fim - ini + 1));
    }
    if (!linha.empty()) linhas.push_back(std::move(linha));
    return linhas;
}
#endif
