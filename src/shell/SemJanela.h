#pragma once
#include <iosfwd>
#include <mutex>
#include <string>
#include "scan/JanelaVarredura.h"

// The agent without a window: no Qt, no display. The log-view lines go to a stream.
class TJanelaTexto : public IJanelaVarredura {
public:
    explicit TJanelaTexto(std::ostream& saida) : saida_(saida) {}
    void PassoInicial() override {}
    void LinhaLog(const std::string& linha) override;
    void FimVarredura() override {}

private:
    std::ostream& saida_;
    std::mutex m_;
};

// The start-up steps without a window: log, first lines, local store, settings.
// An error is reported on `erros` and the start-up goes on with the cycles.
void PartidaSemJanela(IJanelaVarredura& janela, std::ostream& erros);

// Exit codes of --once.
enum : int {
    SAIDA_CONCLUIDA = 0,
    SAIDA_PENDENCIAS = 1,
    SAIDA_INTERROMPIDA = 2,
    SAIDA_OUTRA_INSTANCIA = 3,
    SAIDA_USO = 64,
};

// --once: one cycle, exit code from its outcome.
int ExecutaUmaVez();
// --headless: a cycle at start and 30 seconds after each one ends, until SIGINT/SIGTERM;
// a signal abandons the cycle in progress (its waits give up at once) and starts no new
// one; the process ends within PRAZO_ENCERRAMENTO_MS whatever the cycle is doing.
inline constexpr int PRAZO_ENCERRAMENTO_MS = 5000;
int ExecutaSemJanela();
// --proteger-chave: reads a key on standard input, writes its protected form.
int ExecutaProtegerChave();

extern const char* const MSG_OUTRA_INSTANCIA;
