#pragma once
#include <string>
#include <utility>
#include <vector>

// What the swap of the agent's executable by an update needs of the system. Windows only: on
// Linux the agent's updates come from the system's packages, and every call here raises EErro
// saying so.

// Whether this system takes the agent's updates from its channel.
bool AtualizaPeloCanal();
// The user's update folder, outside the install folder: %LOCALAPPDATA%\Vendrill\Atualizacao.
std::string PastaAtualizacao();

// A process this one started. The handle goes with the object; the process does not.
class TProcessoFilho {
public:
    // Starts `exe` with `args`, each quoted as Windows' own rules read a command line back, with
    // the variables of `ambiente` set (an empty value removes one), and `cauda` last on the line
    // as it is (an installer's "/D=<folder>", which must not be quoted). Raises EErro.
    TProcessoFilho(const std::string& exe, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& ambiente = {},
                   const std::string& cauda = {});
    ~TProcessoFilho();
    TProcessoFilho(const TProcessoFilho&) = delete;
    TProcessoFilho& operator=(const TProcessoFilho&) = delete;

    // True when it has ended within `ms`; `codigo` is then its exit code.
    bool Aguarda(int ms, unsigned& codigo);
    // Ends it, and waits until it has.
    void Encerra();
    void* Handle() const { return h_; }

private:
    void* h_ = nullptr;
};

// The sign a new agent gives the process that started it once it is up: a named event of the
// user's session.
class TSinalConfirmacao {
public:
    explicit TSinalConfirmacao(const std::string& nome);  // raises EErro
    ~TSinalConfirmacao();
    TSinalConfirmacao(const TSinalConfirmacao&) = delete;
    TSinalConfirmacao& operator=(const TSinalConfirmacao&) = delete;
    // 0 the sign came, 1 the process ended first, 2 neither within `ms`.
    int Aguarda(TProcessoFilho& p, int ms);

private:
    void* h_ = nullptr;
};
// Gives the sign `nome`; false when nobody waits for it.
bool DaSinalConfirmacao(const std::string& nome);

// Puts a copy of `origem` in place of `destino` so that `destino` is always either the old file
// or the whole copy (a temporary file beside it, flushed, then moved over it). "" or the reason.
std::string SubstituiPorCopia(const std::string& origem, const std::string& destino);
