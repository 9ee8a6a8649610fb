// An ERP sync against a server that misbehaves on purpose (support/ServidorFbHostil.h): the
// sync ends by its own overall deadline, or at a request to end the process, with an ERRO
// line, and a read that would hold more rows than the sync's cap closes, sends what it read
// and leaves the rest for the next run. The waits are divided for the tests
// (DefinirEscalaPrazosErpParaTestes): 5 minutes become 10 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "erp/EstadoErp.h"
#include "erp/PadraoErp.h"
#include "platform/Interrupcao.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"
#include "support/ServidorFbHostil.h"

namespace {

constexpr long ESCALA = 30;  // 5 min: 10 s; 60 s per answer: 2 s; 15 s to connect: 500 ms
constexpr const char* ROTA_NFSE = "/api/docs/nfse-erp/upload";

// The columns the NFS-e sync reads.
TRoteiroFb RoteiroNfse(TFalhaFb falha) {
    TRoteiroFb r;
    r.falha = falha;
    r.colunas = TRoteiroFb::Textos({"NUMERO_NFSE", "SERIE_RPS", "CODIGO_VERIFICACAO", "PROTOCOLO", "SITUACAO",
                                    "DATA_EMISSAO", "VALOR_SERVICOS", "CHAVE_NACIONAL", "CNPJ"});
    r.valores = {{"DATA_EMISSAO", ""}, {"VALOR_SERVICOS", ""}, {"PROTOCOLO", ""}};
    r.vidaMs = 60000;
    return r;
}

class SyncErpHostil : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    TPortalTeste portal;

    void SetUp() override {
        RedefinirEstadoErp();
        LimpaInterrupcao();
        DefinirEscalaPrazosErpParaTestes(ESCALA);
        amb.UsaBancoLocalSQLite();
        SetUrlPortal(portal.Url());
        SetChavePortal("chave-do-contador");
    }
    void TearDown() override {
        DefinirEscalaPrazosErpParaTestes(1);
        DefinirLimiteLoteErpParaTestes(0);
        LimpaInterrupcao();
        RedefinirEstadoErp();
    }
    void ApontaPara(const TServidorFbHostil& servidor) {
        amb.Config("BANCO_ERP", "SERVER", "127.0.0.1");
        amb.Config("BANCO_ERP", "PORT", std::to_string(servidor.Porta()));
        amb.Config("BANCO_ERP", "DATABASE", "/erp/hostil.fdb");
        amb.Config("BANCO_ERP", "USER", "SYSDBA");
        amb.Config("BANCO_ERP", "PASSWORD", "segredo-hostil");
    }
    // The sync's ERRO lines of the day's log.
    std::vector<std::string> Erros() const {
        std::vector<std::string> r;
        const std::string log = amb.LogDoDia();
        for (size_t p = log.find("-ERRO-"); p != std::string::npos; p = log.find("-ERRO-", p + 1))
            r.push_back(log.substr(p, log.find('\n', p) - p));
        return r;
    }
    size_t LinhasNoPortal() const {
        size_t n = 0;
        for (const auto& req : portal.Requisicoes())
            if (req.caminho == ROTA_NFSE) n += static_cast<size_t>(Contar(req.corpo, "\"cod_verificacao\""));
        return n;
    }
};

// A server that answers every fetch at once and never ends the cursor holds no sync past its
// overall deadline: the run ends with an ERRO line that says so, and the next stage follows.
TEST_F(SyncErpHostil, AnEndlessReadEndsAtTheSyncsDeadline) {
    TServidorFbHostil servidor(RoteiroNfse(TFalhaFb::LotesSemFim));
    ApontaPara(servidor);
    TJanelaGravadora janela;
    TProcessa proc(janela);
    proc.ProcessaNfseERP();
    const auto erros = Erros();
    ASSERT_EQ(erros.size(), 1u) << amb.LogDoDia();
    EXPECT_NE(erros[0].find("ERRO: a sincronização do ERP passou do prazo de 10 s e foi interrompida"),
              std::string::npos)
        << erros[0];
    EXPECT_EQ(LinhasNoPortal(), 0u);
}

// The same read, with the agent asked to end: the sync gives up at once with an ERRO line.
TEST_F(SyncErpHostil, ARequestToEndEndsTheSync) {
    TServidorFbHostil servidor(RoteiroNfse(TFalhaFb::LotesSemFim));
    ApontaPara(servidor);
    TJanelaGravadora janela;
    TProcessa proc(janela);
    std::thread pedido([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        PedeInterrupcao();
    });
    proc.ProcessaNfseERP();
    pedido.join();
    const auto erros = Erros();
    ASSERT_EQ(erros.size(), 1u) << amb.LogDoDia();
    EXPECT_NE(erros[0].find("interrompido: o agente está encerrando"), std::string::npos) << erros[0];
}

// Every row new, without end: the read closes once its rows waiting to go pass the cap; they
// go to the portal and are recorded, with an ERRO line, so the next run goes on past them.
TEST_F(SyncErpHostil, ARowCapClosesTheReadAndSendsWhatItRead) {
    DefinirEscalaPrazosErpParaTestes(1);  // the deadline must not come first, however slow the build
    constexpr size_t LIMITE = 1024 * 1024;
    DefinirLimiteLoteErpParaTestes(LIMITE);
    TRoteiroFb r = RoteiroNfse(TFalhaFb::LotesSemFim);
    r.vidaMs = 240000;
    r.valores["SITUACAO"] = "2";
    TServidorFbHostil servidor(r);
    ApontaPara(servidor);
    {
        TJanelaGravadora janela;
        TProcessa proc(janela);
        proc.ProcessaNfseERP();
    }
    const auto erros = Erros();
    ASSERT_EQ(erros.size(), 1u) << amb.LogDoDia();
    EXPECT_NE(erros[0].find("passou de 1 MiB de linhas a enviar e foi encerrada"), std::string::npos) << erros[0];
    const size_t enviadas = LinhasNoPortal();
    // Each row's JSON and cache entry are over 150 bytes and under 400.
    EXPECT_GT(enviadas, LIMITE / 400);
    EXPECT_LT(enviadas, LIMITE / 150);
    TConnection local = TConnection::Local();
    local.Query.SQL = "select count(*) as n from nfse_erp";
    local.Query.Open();
    EXPECT_EQ(static_cast<size_t>(local.Query.FieldByName("n").AsInteger()), enviadas);
}

}  // namespace
