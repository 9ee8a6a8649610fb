// What the three syncs share: the switch, its notice, the pace after a failure, and
// failures to reach the ERP logged without stopping the cycle or showing the password.
#include "SyncErpTeste.h"

#include <functional>

#include "erp/EstadoErp.h"
#include "settings/Configuracao.h"

using namespace std::chrono_literals;

namespace {

class PadraoErp : public SyncErpTeste {
protected:
    void Todas() {
        proc.ProcessaStatusERP();
        proc.ProcessaNfseERP();
        proc.ProcessaDescartesERP();
    }
};

TEST_F(PadraoErp, BlankDatabaseTurnsOffTheThreeWithOneWarning) {
    InsereNfceEmMassa(banco, 1, 2, "D");
    amb.Config("BANCO_ERP", "DATABASE", "\"   \"");
    Todas();
    Avanca(10min);
    Todas();

    const std::vector<std::string> aviso{"AVISO: [BANCO_ERP] DATABASE vazio em \"" + amb.ini +
                                         "\" - os 3 canais do banco do ERP (status, NFS-e e descartes) estao "
                                         "DESLIGADOS."};
    EXPECT_EQ(Mensagens("INFO", CL_STATUS), aviso);
    EXPECT_TRUE(Mensagens("INFO", CL_NFSE).empty());
    EXPECT_TRUE(Mensagens("INFO", CL_DESCARTES).empty());
    EXPECT_EQ(LinhasLog().size(), 1u);
    EXPECT_EQ(portal.Quantidade(), 0u);
    for (const char* t : {"status_erp", "nfse_erp", "descartes_erp"}) EXPECT_FALSE(TabelaLocalExiste(t)) << t;

    // Switched back on: the next run works at once (a switched-off run never set the pace).
    banco.Configura(amb);
    Todas();
    EXPECT_EQ(Linhas(ROTA_STATUS).size(), 2u);
    EXPECT_EQ(Mensagens("INFO", CL_NFSE).back(), "NFS-e DO ERP: 0 situacao(oes) enviada(s).");
    EXPECT_EQ(Mensagens("INFO", CL_DESCARTES).back(), "DESCARTES DO ERP: 0 enviado(s), 0 na varredura.");
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).size(), 3u);  // the notice is not repeated
}

struct TCasoFalha {
    const char* nome;
    const char* chave;
    std::string valor;  // "" keeps the working value and appends ".nao-existe" to DATABASE
};

TEST_F(PadraoErp, UnreachableErpOrWrongPasswordIsAnErrorAndTheCycleGoesOn) {
    InsereNfceEmMassa(banco, 1, 2, "D");
    const std::string senhaErrada = "Senha-Errada-7q";
    const std::vector<TCasoFalha> casos{
        {"porta sem servidor", "PORT", "1"},
        {"senha errada", "PASSWORD", senhaErrada},
        {"banco inexistente", "DATABASE", banco.caminho + ".nao-existe"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RedefinirEstadoErp();
        banco.Configura(amb);
        amb.Config("BANCO_ERP", caso.chave, caso.valor);
        const size_t antes = Mensagens("ERRO", CL_STATUS).size();
        Todas();  // each returns: the cycle goes on to the next sync
        for (const char* cl : {CL_STATUS, CL_NFSE, CL_DESCARTES}) {
            auto erros = Mensagens("ERRO", cl);
            ASSERT_EQ(erros.size(), antes + 1) << cl;
            EXPECT_EQ(erros.back().rfind("ERRO: ", 0), 0u) << erros.back();
            EXPECT_GT(erros.back().size(), 6u);
        }
        EXPECT_TRUE(Mensagens("INFO", CL_STATUS).empty());
        EXPECT_EQ(portal.Quantidade(), 0u);
        const std::string log = amb.LogDoDia();
        EXPECT_EQ(log.find(senhaErrada), std::string::npos);
        EXPECT_EQ(log.find(banco.servidor.senha), std::string::npos);
    }

    // A failed run counts for the pace: fixed settings wait for the 5 minutes.
    banco.Configura(amb);
    Avanca(4min);
    Todas();
    EXPECT_EQ(portal.Quantidade(), 0u);
    Avanca(1min);
    Todas();
    EXPECT_EQ(Linhas(ROTA_STATUS).size(), 2u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 2 situacao(oes) enviada(s), 2 na varredura.");
}

// What each sync leaves the cycle with: rows that go again in a later run (a sync that
// failed, or whose batch the portal refused, the last one included) make the cycle one with
// pending work; a sync switched off, waiting its pace, or whose rows were all accepted, not.
TEST_F(PadraoErp, EachSyncTellsTheCycleWhetherRowsAreLeftForALaterRun) {
    InsereNfceEmMassa(banco, 1, 2, "D");
    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        int pendentes;  // of the three syncs
    };
    const Caso casos[] = {
        {"todas aceitas", [&] { banco.Configura(amb); }, 0},
        {"aguardando o ritmo", [&] { banco.Configura(amb); }, 0},
        {"desligado", [&] { amb.Config("BANCO_ERP", "DATABASE", ""); }, 0},
        {"ultimo lote recusado", [&] {
             banco.Configura(amb);
             banco.Executa("update NFCE_MASTER set SITUACAO = 'O' where NUMERO = 1");
             portal.Responder(200, R"({"msg":"recusado"})");
         }, 1},
        {"ERP sem servidor", [&] { banco.Configura(amb); amb.Config("BANCO_ERP", "PORT", "1"); }, 3},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (std::string(c.nome) != "aguardando o ritmo") Avanca(10min);
        c.prepara();
        proc.FErpPendentes = 0;
        Todas();
        EXPECT_EQ(proc.FErpPendentes, c.pendentes);
        portal.Responder(200, R"({"msg":"100"})");
    }
}

TEST_F(PadraoErp, LocalStoreFailureIsAnError) {
    InsereNfceEmMassa(banco, 1, 2, "D");
    amb.Config("BANCO", "DRIVERID", "");
    LerBancoLocal();
    proc.ProcessaStatusERP();
    auto erros = Mensagens("ERRO", CL_STATUS);
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0].rfind("ERRO: ", 0), 0u);
    EXPECT_EQ(portal.Quantidade(), 0u);
}

}  // namespace
