#pragma once
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include "scan/JanelaVarredura.h"
#include "settings/Configuracao.h"
#include "store/ArmazemLocal.h"

// 1 from the moment a trigger claims a cycle until the end handler clears it.
extern std::atomic<int> EmExecucao;

// Claims the running flag (compare-and-swap 0 -> 1) and starts a worker thread that runs
// one cycle and then hands FimVarredura to the window. False when a cycle is running.
// If the worker cannot be started, the flag is released and the failure logged.
// `depois` runs on the cycle's thread once the cycle has ended, before the end handler
// releases the claim: no other cycle can start while it runs.
bool IniciaVarredura(IJanelaVarredura& janela, std::function<void()> depois = {});
// The flag part of the end handler: exchanges EmExecucao with 0.
void LiberaVarredura();

class TConexoesPortal;
enum class TDesfechoErp;  // erp/PadraoErp.h

// The worker of one scan cycle. All of it lives in scan/: Execute (scan/Execute.cpp) reads as
// the list of stages, and each stage asks the subsystem that does the work and writes its own
// lines: the key check (scan/EtapaChave.cpp) asks portal/, the maintenance steps
// (scan/Manutencao.cpp) ask the store, the ERP stages (scan/EtapasErp.cpp) run the syncs of
// erp/, the folder pass (scan/PassoPastas.cpp) walks the folders.
class TProcessa {
public:
    explicit TProcessa(IJanelaVarredura& janela) : janela_(janela) {}
    virtual ~TProcessa() = default;

    virtual void Execute();  // the cycle; the caller hands FimVarredura to the window after it

    void LogMemo(const std::string& texto);

    // Key-check stage: true when the cycle goes on.
    bool EtapaConferirChave(const std::string& url, const std::string& chave);

    void ReenvioTotalSolicitado();
    void ResetDedupNfse();

    void ProcessaCampo(const std::string& lista, uint8_t tipo, const std::string& chave);
    void ProcessaPasta(const std::string& pasta, uint8_t tipo, const std::string& chave);

    void ProcessaStatusERP();
    void ProcessaNfseERP();
    void ProcessaDescartesERP();

    int32_t FPastaEnviados = 0;
    int32_t FPastaJaEnviados = 0;
    int32_t FPastaFalhas = 0;
    int32_t FPastaInvalidos = 0;
    int32_t FTotEnviados = 0;
    int32_t FTotJaEnviados = 0;
    int32_t FTotFalhas = 0;
    int32_t FTotInvalidos = 0;

    // The local store of this cycle: what was sent, the file states, the ERP caches.
    TArmazemLocal FArmazem;

    // How many file uploads a folder pass keeps under way at once (the cycle reads it from
    // the settings); 1 is the one-at-a-time pass.
    int FUploadsSimultaneos = UPLOADS_SIMULTANEOS_PADRAO;

    // The connections to the portal that this worker's requests share, made by the first
    // request on the worker's thread; they close when the worker goes.
    TConexoesPortal& ConexoesPortal();
    std::shared_ptr<TConexoesPortal> FConexoesPortal;

    // ERP syncs of this cycle that failed, or whose rows the portal did not all take: their
    // rows go again in a later run, so the cycle ends with pending work.
    int FErpPendentes = 0;

    // How the last Execute ended, for the --once exit code: the gates (or the agent's
    // end) stopped it, it ended clean, or it ended with pending files or ERP rows.
    enum class Desfecho { Interrompida, Concluida, ComPendencias };
    Desfecho UltimoDesfecho() const { return desfecho_; }

private:
    // True, with its line, when the agent is ending: the cycle stops before its next stage.
    bool Encerrando();
    void ContaErp(TDesfechoErp desfecho);

    IJanelaVarredura& janela_;
    Desfecho desfecho_ = Desfecho::Interrompida;
};
