// bench_ciclo_pastas APPDIR: one whole scan cycle with the settings file APPDIR/vendrill.ini,
// as the agent runs it. Prints the cycle's wall time, this process's peak resident memory
// and the cycle's counts on one line:
//   ciclo_s=<seconds> pico_kb=<KiB> enviados=E ja_enviados=J invalidos=I falhas=F
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <string>
#include "platform/Sistema.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"

namespace {
class TJanelaMuda : public IJanelaVarredura {
public:
    void PassoInicial() override {}
    void LinhaLog(const std::string&) override {}
    void FimVarredura() override { LiberaVarredura(); }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s PASTA_DO_AGENTE\n", argv[0]);
        return 2;
    }
    DefinirCaminhoExecutavel(std::string(argv[1]) + "/vendrill");
    LerBancoLocal();

    TJanelaMuda janela;
    TProcessa ciclo(janela);
    const auto t0 = std::chrono::steady_clock::now();
    ciclo.Execute();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("ciclo_s=%.3f pico_kb=%ld enviados=%d ja_enviados=%d invalidos=%d falhas=%d\n", s, ru.ru_maxrss,
                ciclo.FTotEnviados, ciclo.FTotJaEnviados, ciclo.FTotInvalidos, ciclo.FTotFalhas);
    return ciclo.UltimoDesfecho() == TProcessa::Desfecho::Concluida ? 0 : 1;
}
