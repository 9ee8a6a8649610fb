// The three ERP stages: each runs its sync of erp/ with the cycle's store, and writes what
// the sync reports to the log under the stage's own name.
#include <string>
#include "erp/DescartesErp.h"
#include "erp/NfseErp.h"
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

void TProcessa::ProcessaStatusERP() {
    TSaidaErpLog saida("TProcessa.ProcessaStatusERP");
    SincronizaStatusErp(FArmazem, saida, &ConexoesPortal());
}

void TProcessa::ProcessaNfseERP() {
    TSaidaErpLog saida("TProcessa.ProcessaNfseERP");
    SincronizaNfseErp(FArmazem, saida, &ConexoesPortal());
}

void TProcessa::ProcessaDescartesERP() {
    TSaidaErpLog saida("TProcessa.ProcessaDescartesERP");
    SincronizaDescartesErp(FArmazem, saida, &ConexoesPortal());
}
