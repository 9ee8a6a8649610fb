// The ERP syncs' cache tables.
#include "store/CacheErp.h"
#include <memory>
#include "platform/Erro.h"
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "store/TransacaoLocal.h"

void TArmazemLocal::CriaCacheErp(const TTabelaCacheErp& tabela) {
    auto con = Abre();
    con->Query.SQL = tabela.cria;
    con->Query.ExecSQL();
}

void TArmazemLocal::CarregaCacheErp(const TTabelaCacheErp& tabela,
                                    const std::function<void(std::string&&, std::string&&)>& recebe) {
    auto con = Abre();
    std::unique_ptr<IComando> c = con->Preparar(tabela.carrega);
    while (c->Passo()) recebe(std::string(c->ColunaBytes(0)), std::string(c->ColunaBytes(1)));
}

void TArmazemLocal::GravaCacheErp(const TTabelaCacheErp& tabela, const std::vector<TGravacaoCacheErp>& entradas) {
    if (entradas.empty()) return;
    auto con = Abre();
    TQuery& q = con->Query;
    // One transaction for the batch: the portal took the rows together, so they are
    // remembered together, and the disk is synced once instead of once per row.
    TTransacaoLocal t(q);
    for (const TGravacaoCacheErp& e : entradas) {
        if (e.apaga) {
            if (!tabela.apaga) throw EErro("esta tabela do ERP nao apaga linhas");
            q.SQL = tabela.apaga;
        } else {
            q.SQL = tabela.grava;
            q.ParamByName(tabela.parametroValor, e.valor);
        }
        q.ParamByName(tabela.parametroChave, e.chave);
        q.ExecSQL();
    }
    t.Confirma();
}
