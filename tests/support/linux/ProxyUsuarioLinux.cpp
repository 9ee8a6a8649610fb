/*
 * Gives a test control of the proxy environment variables, in lower and upper case, and puts the
 * user's own values back on destruction. The constructor saves them and then clears them, so a
 * test starts with no proxy; Define clears again before setting its own.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include "support/ProxyUsuario.h"

namespace {

const char* const VARIAVEIS[] = {"http_proxy", "https_proxy", "no_proxy", "all_proxy",
                                 "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY"};

}  // namespace

struct TProxyDoUsuario::Guardado {
    std::map<std::string, std::optional<std::string>> valores;
};

TProxyDoUsuario::TProxyDoUsuario() : guardado_(new Guardado) {
    for (const char* v : VARIAVEIS) {
        const char* atual = std::getenv(v);
        // nullopt records a variable that was not set, so the destructor removes it instead of
        // leaving it set but empty.
        guardado_->valores[v] = atual ? std::optional<std::string>(atual) : std::nullopt;
    }
    Nenhum();
}

TProxyDoUsuario::~TProxyDoUsuario() {
    for (const auto& [nome, valor] : guardado_->valores) {
        if (valor) ::setenv(nome.c_str(), valor->c_str(), 1);
        else ::unsetenv(nome.c_str());
    }
    delete guardado_;
}

void TProxyDoUsuario::Nenhum() {
    for (const char* v : VARIAVEIS) ::unsetenv(v);
}

void TProxyDoUsuario::Define(const std::string& proxy, const std::vector<std::string>& excecoes) {
    Nenhum();
    ::setenv("http_proxy", ("http://" + proxy).c_str(), 1);
    ::setenv("https_proxy", ("http://" + proxy).c_str(), 1);
    std::string lista;
    for (const auto& e : excecoes) lista += (lista.empty() ? "" : ",") + e;
    if (!lista.empty()) ::setenv("no_proxy", lista.c_str(), 1);
}
