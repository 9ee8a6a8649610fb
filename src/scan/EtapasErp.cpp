// The three ERP stages: each runs its sync of erp/ with the cycle's store, and writes what
// the sync reports to the log under the stage's own name.
#include <string>
#include "erp/DescartesErp.h"
#include "erp/NfseErp.h"
#include "erp/PadraoErp.h"
#include "erp/StatusErp.h"
#include "log/Log.h"
#include "portal/ConexoesPortal.h"
#include "scan/Processa.h"

namespace {

class TSaidaErpLog : public ISaidaErp {
public:
    explicit TSaidaErpLog(const char* classe) : classe_(classe) {}
    void Info(const std::string& mensagem) override { TLog::GetInstance()->INFO(classe_, mensagem); }
    void Erro(const std::string& mensagem) override { TLog::GetInstance()->ERRO(classe_, mensagem); }

private:
    const char* classe_;
};

}  // namespace

// A sync that failed, stopped at a refused batch, or had its last batch refused leaves rows
// for a later run.
void TProcessa::ContaErp(TDesfechoErp desfecho) {
    switch (desfecho) {
        case TDesfechoErp::Falhou:
        case TDesfechoErp::Interrompido:
        case TDesfechoErp::Recusado:
            ++FErpPendentes;
            break;
        case TDesfechoErp::Desligado:
        case TDesfechoErp::Aguardando:
        case TDesfechoErp::Concluido:
            break;
    }
}

void TProcessa::ProcessaStatusERP() {
    TSaidaErpLog saida("TProcessa.ProcessaStatusERP");
    ContaErp(SincronizaStatusErp(FArmazem, saida, &ConexoesPortal()));
}

void TProcessa::ProcessaNfseERP() {
    TSaidaErpLog saida("TProcessa.ProcessaNfseERP");
    ContaErp(SincronizaNfseErp(FArmazem, saida, &ConexoesPortal()));
}

void TProcessa::ProcessaDescartesERP() {
    TSaidaErpLog saida("TProcessa.ProcessaDescartesERP");
    ContaErp(SincronizaDescartesErp(FArmazem, saida, &ConexoesPortal()));
}
