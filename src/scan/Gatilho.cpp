#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include "log/Log.h"
#include "scan/Processa.h"

std::atomic<int> EmExecucao{0};

void LiberaVarredura() { EmExecucao.exchange(0); }

namespace {
void RodaCiclo(IJanelaVarredura& janela, const std::function<void()>& depois) {
    // Nothing may escape the worker: an error that leaves a stage ends the cycle there,
    // and the end handler still runs so the flag is cleared and the timer restarts.
    try {
        TProcessa ciclo(janela);
        ciclo.Execute();
    } catch (const std::exception& e) {
        try { TLog::GetInstance()->ERRO("TProcessa.execute", std::string("ERRO: ") + e.what()); } catch (...) {}
    } catch (...) {
    }
    if (depois) {
        try {
            depois();
        } catch (...) {
        }
    }
    janela.FimVarredura();
}
}  // namespace

bool IniciaVarredura(IJanelaVarredura& janela, std::function<void()> depois) {
    int esperado = 0;
    if (!EmExecucao.compare_exchange_strong(esperado, 1)) return false;
    try {
        std::thread(RodaCiclo, std::ref(janela), std::move(depois)).detach();
    } catch (const std::exception& e) {
        // Without a worker nothing would ever clear the flag: release it here.
        LiberaVarredura();
        try {
            TLog::GetInstance()->ERRO("TProcessa.execute",
                                      std::string("ERRO: nao foi possivel iniciar a varredura: ") + e.what());
        } catch (...) {
        }
    }
    return true;
}
