#include <gtest/gtest.h>
#include <chrono>
#include <map>
#include <utility>
#include <vector>
#include "platform/Relogio.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"
#include "Envios.h"

namespace {

std::string Um(const std::string& sql) {
    TConnection c(false, false, false);
    c.Query.SQL = sql;
    c.Query.Open();
    return c.Query.Eof() ? "" : c.Query.FieldByName("v").AsString();
}

// Whole cycles, as the timer runs them, against a settings file and the loopback portal.
class CicloPastas : public ::testing::Test {
protected:
    void SetUp() override {
        DefinirRelogio([] { return std::chrono::system_clock::from_time_t(1700000000); });
        amb.UsaBancoLocalSQLite();
        amb.Config("WEBSERVICE", "Url", portal.Url());
        amb.Config("WEBSERVICE", "Key", "chave-do-contador");
    }

    void Doc(const std::string& rel, const std::string& id) { GravarArquivo(amb.Caminho(rel), DocumentoTeste(id)); }

    // One cycle; gives the uploads that reached the portal in it, as (document, route).
    std::multimap<std::string, std::string> Ciclo() {
        portal.Limpar();
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.Execute();
        return EnviosPorDocumento(portal);
    }

    // A store as an agent from before the one-off reset left it: the uploads recorded, as
    // (file, route), and no migration row.
    void RegistrosAntigos(const std::vector<std::pair<std::string, std::string>>& enviados) {
        TConnection c(false, false, false);
        c.Query.SQL = "create table arquivos (path text, hash text)";
        c.Query.ExecSQL();
        c.Query.SQL = "insert into arquivos (path, hash) values (:path, :hash)";
        for (const auto& [arq, rota] : enviados) {
            c.Query.ParamByName("path", rota);
            c.Query.ParamByName("hash", HashArquivo(amb.Caminho(arq)));
            c.Query.ExecSQL();
        }
    }

    std::string Resumo(int e, int j, int i, int f) {
        return "VARREDURA CONCLUIDA: " + std::to_string(e) + " enviado(s), " + std::to_string(j) +
               " ja enviado(s) antes, " + std::to_string(i) + " invalido(s), " + std::to_string(f) + " com falha.\r\n";
    }

    TAmbienteTeste amb;
    TPortalTeste portal;
};

const std::string NFE = "/api/docs/nfenfce/upload";
const std::string NFSE = "/api/docs/nfse/upload";

TEST_F(CicloPastas, MesmoConteudoEmDuasPastasSobeUmaVezEDepoisNada) {
    Doc("nfe/a.xml", "nota-1");
    Doc("nfce/copia-de-a.xml", "nota-1");
    Doc("nfce/b.xml", "nota-2");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfenfce_upload_xml_2", amb.Caminho("nfce"));

    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{{"nota-1", NFE}, {"nota-2", NFE}}));
    EXPECT_EQ(Contar(amb.LogDoDia(), Resumo(2, 1, 0, 0)), 1) << amb.LogDoDia();

    EXPECT_TRUE(Ciclo().empty());
    EXPECT_EQ(Contar(amb.LogDoDia(), Resumo(0, 3, 0, 0)), 1);
}

TEST_F(CicloPastas, BancoNovoSemTabelaRegistraDesdeOPrimeiroCiclo) {
    Doc("nfe/a.xml", "nota-1");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    ASSERT_EQ(Um("select count(*) as v from sqlite_master where name = 'arquivos'"), "0");
    EXPECT_EQ(Ciclo().size(), 1u);
    EXPECT_EQ(Um("select hash as v from arquivos where path = 'api/docs/nfenfce/upload'"),
              HashArquivo(amb.Caminho("nfe/a.xml")));
    EXPECT_EQ(amb.LogDoDia().find("-ERRO-"), std::string::npos) << amb.LogDoDia();
}

TEST_F(CicloPastas, ReenvioTotalEResetDaNfse) {
    Doc("nfe/a.xml", "nota-1");
    Doc("nfse/s.xml", "servico-1");
    Doc("canc/c.xml", "servico-2");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfse_upload_xml", amb.Caminho("nfse"));
    amb.Config("DATA", "nfse_upload_xml_2", amb.Caminho("canc"));

    // Everything recorded before the one-off reset.
    RegistrosAntigos({{"nfe/a.xml", "api/docs/nfenfce/upload"},
                      {"nfse/s.xml", "api/docs/nfse/upload"},
                      {"canc/c.xml", "api/docs/nfse/upload"}});
    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{{"servico-1", NFSE}, {"servico-2", NFSE}}));
    EXPECT_TRUE(Ciclo().empty());

    amb.Config("config", "reenviar_tudo", "1");
    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{
                           {"nota-1", NFE}, {"servico-1", NFSE}, {"servico-2", NFSE}}));
    EXPECT_EQ(LerPerfil(amb.ini, "config", "reenviar_tudo", ""), "0");
    EXPECT_TRUE(Ciclo().empty());
}

TEST_F(CicloPastas, ReenvioEResetDevidosNoMesmoCiclo) {
    Doc("nfe/a.xml", "nota-1");
    Doc("nfse/s.xml", "servico-1");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfse_upload_xml", amb.Caminho("nfse"));
    RegistrosAntigos({{"nfe/a.xml", "api/docs/nfenfce/upload"}});
    amb.Config("config", "reenviar_tudo", "1");
    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{{"nota-1", NFE}, {"servico-1", NFSE}}));
    EXPECT_EQ(Um("select count(*) as v from migracoes"), "1");
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(Contar(log, "REENVIO TOTAL: dedup local zerado"), 1);
    EXPECT_EQ(Contar(log, "DEDUP DA NFS-e REINICIADO (uma vez)"), 1);
    EXPECT_TRUE(Ciclo().empty());
}

TEST_F(CicloPastas, RecusaEInvalidoDeixamOCicloComPendencias) {
    Doc("nfe/a.xml", "nota-1");
    GravarArquivo(amb.Caminho("nfe/ruim.xml"), "<a>");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    portal.ResponderCom([](const TRequisicaoTeste& q) {
        if (q.Parte("file")) return TRespostaTeste::Com(500, "{\"msg\":\"erro interno\"}");
        return TRespostaTeste{};
    });
    EXPECT_EQ(Ciclo().size(), 1u);
    EXPECT_NE(amb.LogDoDia().find("VARREDURA CONCLUIDA COM PENDENCIAS: 0 enviado(s), 0 ja enviado(s) antes, "
                                  "1 invalido(s), 1 com falha. Os que falharam serao re-tentados na proxima rodada."),
              std::string::npos) << amb.LogDoDia();
    portal.ResponderCom({});
    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{{"nota-1", NFE}}));
    EXPECT_TRUE(Ciclo().empty());
}

// A base URL with a blank in its path is accepted by the settings; the cycle's requests
// reach that portal, with the blank percent-encoded.
TEST_F(CicloPastas, UrlComBrancoNoCaminhoRecebeOsEnvios) {
    Doc("nfe/a.xml", "nota-1");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("WEBSERVICE", "Url", portal.Url() + "portal de notas");
    EXPECT_EQ(Ciclo(), (std::multimap<std::string, std::string>{{"nota-1", "/portal%20de%20notas" + NFE}}));
    const auto reqs = portal.Requisicoes();
    ASSERT_EQ(reqs.size(), 2u);  // the key check, then the file
    EXPECT_EQ(reqs[0].caminho, "/portal%20de%20notas" + NFE);
    EXPECT_EQ(Contar(amb.LogDoDia(), Resumo(1, 0, 0, 0)), 1) << amb.LogDoDia();
}

// The requests of one cycle (the key check, every file, of every folder) travel on
// connections kept alive: one when files go one by one, at most one per upload under way.
TEST_F(CicloPastas, RequisicoesDeUmCicloUsamConexoesMantidas) {
    for (int i = 0; i < 20; ++i) Doc("nfe/" + std::to_string(i) + ".xml", "nota-" + std::to_string(i));
    for (int i = 0; i < 5; ++i) Doc("nfse/" + std::to_string(i) + ".xml", "servico-" + std::to_string(i));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfse_upload_xml", amb.Caminho("nfse"));
    for (const int simultaneos : {1, 4}) {
        TConexoesTeste manter;
        manter.respostasPorConexao = 1000;
        TPortalTeste p(manter);
        // A store of its own: every file is new to each run.
        amb.Config("BANCO", "DATABASE", "local-" + std::to_string(simultaneos) + ".db");
        LerBancoLocal();
        amb.Config("WEBSERVICE", "Url", p.Url());
        amb.Config("config", "uploads_simultaneos", std::to_string(simultaneos));
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.Execute();
        EXPECT_EQ(ciclo.FTotEnviados, 25) << simultaneos;
        EXPECT_EQ(p.Quantidade(), 26u) << simultaneos;
        EXPECT_GE(p.Conexoes(), 1u) << simultaneos;
        EXPECT_LE(p.Conexoes(), static_cast<size_t>(simultaneos)) << simultaneos;
    }
}

}  // namespace
