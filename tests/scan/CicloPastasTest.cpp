#include <gtest/gtest.h>
#include <chrono>
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include "platform/Relogio.h"
#include "portal/ConexoesPortal.h"
#include "portal/uFileUploadXML.h"
#include "scan/ConferenciaArquivo.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/PastasEsperadas.h"
#include "support/PortalTeste.h"
#include "Envios.h"

namespace {

std::string Um(const std::string& sql) {
    TConnection c = TConnection::Local();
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
        TConnection c = TConnection::Local();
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

TEST_F(CicloPastas, SameContentInTwoFoldersGoesUpOnceThenNothing) {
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

TEST_F(CicloPastas, NewStoreWithoutTableRecordsFromTheFirstCycle) {
    Doc("nfe/a.xml", "nota-1");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    ASSERT_EQ(Um("select count(*) as v from sqlite_master where name = 'arquivos'"), "0");
    EXPECT_EQ(Ciclo().size(), 1u);
    EXPECT_EQ(Um("select hash as v from arquivos where path = 'api/docs/nfenfce/upload'"),
              HashArquivo(amb.Caminho("nfe/a.xml")));
    EXPECT_EQ(amb.LogDoDia().find("-ERRO-"), std::string::npos) << amb.LogDoDia();
    // Nothing was ever sent from it: the one-off NFS-e reset has nothing to announce.
    EXPECT_EQ(amb.LogDoDia().find("DEDUP DA NFS-e"), std::string::npos) << amb.LogDoDia();
    EXPECT_EQ(Um("select nome as v from migracoes"), "reset_dedup_nfse_2026_07_28");
}

TEST_F(CicloPastas, FullResendAndNfseReset) {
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

TEST_F(CicloPastas, ResendAndResetDueInTheSameCycle) {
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

TEST_F(CicloPastas, RefusalAndInvalidLeaveTheCycleWithPendingWork) {
    Doc("nfe/a.xml", "nota-1");
    GravarArquivo(amb.Caminho("nfe/ruim.xml"), "<a>");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    portal.ResponderCom([](const TRequisicaoTeste& q) {
        if (q.Parte(CAMPO_FORM_ARQUIVO)) return TRespostaTeste::Com(500, "{\"msg\":\"erro interno\"}");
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

// Every folder setting end to end, in one cycle: a file in the folder a key names reaches
// exactly the route of the key's kind, and only the names the kind's filter takes go. The
// table is the test's own, so a swapped row of the settings, of the routes or of the filters
// changes what arrives; the folders must also be read in the table's order, so swapping two
// settings of the same kind fails too. The cycle's summary lines close it, each count
// different so that no two can trade places.
TEST_F(CicloPastas, EachConfiguredFolderGoesUpByItsKindsRouteAndFilter) {
    DefinirRelogio([] { return MomentoLocal(2025, 3, 5, 7, 8, 9); });
    const std::vector<std::string>& TODOS = FINS_DE_NOME;
    struct TPasta {
        const char* chave;
        std::string rota;
        std::vector<std::string> aceitos;  // the endings the key's kind takes
    };
    std::vector<TPasta> PASTAS;
    for (const TPastaEsperada& p : PASTAS_ESPERADAS)
        PASTAS.push_back({p.chave, std::string("/") + p.rota, p.aceitos.empty() ? TODOS : p.aceitos});
    ASSERT_EQ(PASTAS.size(), PASTAS_CONFIG.size());

    // Each file's content names its folder and its name, so no two are the same content.
    std::multiset<std::pair<std::string, std::string>> esperado;  // (content's id, route)
    int enviados = 0;
    for (const TPasta& p : PASTAS) {
        for (const std::string& fim : TODOS) {
            const std::string id = std::string(p.chave) + "|" + p.chave + fim;
            Doc(std::string(p.chave) + "/" + p.chave + fim, id);
            if (std::find(p.aceitos.begin(), p.aceitos.end(), fim) != p.aceitos.end()) {
                esperado.insert({id, p.rota});
                ++enviados;
            }
        }
        amb.Config("DATA", p.chave, amb.Caminho(p.chave));
    }
    // One content already sent from an earlier folder of the same kind, two files that are
    // not well-formed, three uploads the portal refuses.
    GravarArquivo(amb.Caminho("nfenfce_upload_xml_2/copia-nfe.xml"), LerArquivo(amb.Caminho("nfenfce_upload_xml_1/nfenfce_upload_xml_1-nfe.xml")));
    GravarArquivo(amb.Caminho("nfe_upload_xml_1/quebrado-1.xml"), "<nfeProc><NFe>");
    GravarArquivo(amb.Caminho("nfe_upload_xml_1/quebrado-2.xml"), "");
    for (int i = 1; i <= 3; ++i) {
        const std::string nome = "recusado-" + std::to_string(i) + ".xml";
        Doc("nfse_upload_xml/" + nome, "nfse_upload_xml|" + nome);
        esperado.insert({"nfse_upload_xml|" + nome, "/api/docs/nfse/upload"});
    }
    portal.ResponderCom([](const TRequisicaoTeste& q) {
        const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO);
        if (f && f->nomeArquivo.find("/recusado-") != std::string::npos) return TRespostaTeste::Com(200, "{\"msg\":\"999\"}");
        return TRespostaTeste{};
    });

    TJanelaGravadora janela;
    TProcessa ciclo(janela);
    ciclo.Execute();

    std::multiset<std::pair<std::string, std::string>> chegou;
    std::vector<std::string> ordem;  // the folders, in the order their files arrived
    for (const auto& q : portal.Requisicoes()) {
        const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO);
        if (!f) continue;
        const size_t a = f->conteudo.find("<id>"), b = f->conteudo.find("</id>");
        ASSERT_NE(a, std::string::npos) << q.caminho;
        const std::string id = f->conteudo.substr(a + 4, b - a - 4);
        chegou.insert({id, q.caminho});
        const std::string pasta = id.substr(0, id.find('|'));
        // The name rule: the whole path on Linux, what follows the last backslash on Windows.
        EXPECT_EQ(f->nomeArquivo, NomeArquivoUpload(amb.Caminho(pasta + "/" + id.substr(id.find('|') + 1))))
            << "the file itself";
        if (ordem.empty() || ordem.back() != pasta) ordem.push_back(pasta);
    }
    EXPECT_EQ(chegou, esperado);
    std::vector<std::string> ordemEsperada;
    for (const TPasta& p : PASTAS) ordemEsperada.push_back(p.chave);
    EXPECT_EQ(ordem, ordemEsperada);

    const std::vector<std::string> linhas = janela.Linhas();
    ASSERT_GE(linhas.size(), 3u);
    const std::string contagem =
        std::to_string(enviados) + " Novos enviados, 1 já enviados antes - 2 inválidos, 3 com falhas";
    EXPECT_EQ(std::vector<std::string>(linhas.end() - 3, linhas.end()),
              (std::vector<std::string>{"05/03/2025 - 07:08:09 - Varredura concluída:", contagem, ""}));
    EXPECT_EQ(Contar(amb.LogDoDia(), "VARREDURA CONCLUIDA COM PENDENCIAS: " + std::to_string(enviados) +
                                         " enviado(s), 1 ja enviado(s) antes, 2 invalido(s), 3 com falha. Os que "
                                         "falharam serao re-tentados na proxima rodada.\r\n"),
              1)
        << amb.LogDoDia();
}

// A base URL with a blank in its path is accepted by the settings; the cycle's requests
// reach that portal, with the blank percent-encoded.
TEST_F(CicloPastas, UrlWithABlankInThePathGetsTheUploads) {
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
TEST_F(CicloPastas, RequestsOfACycleUseKeptConnections) {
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

// A portal that takes the connections and never answers an upload: the cycle pays for the
// uploads under way when the third failure in a row comes, not for every file. The files
// not tried count as failed and are not recorded, and the next cycle sends them all.
TEST_F(CicloPastas, SilentPortalCostsOneTimeoutPerCycleNotOnePerFile) {
    DefinirEscalaTimeoutsParaTestes(400);  // response timeout 300 ms
    const int arquivos = 12;
    for (int i = 0; i < arquivos; ++i) Doc("nfe/" + std::to_string(i) + ".xml", "nota-" + std::to_string(i));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    // The key check (no file) is answered; every upload is held unanswered.
    portal.ResponderCom([](const TRequisicaoTeste& q) {
        return q.Parte(CAMPO_FORM_ARQUIVO) ? TRespostaTeste::Nunca() : TRespostaTeste{};
    });
    TJanelaGravadora janela;
    TProcessa ciclo(janela);
    ciclo.Execute();
    const std::string log = amb.LogDoDia();
    const size_t uploads = EnviosPorDocumento(portal).size();
    // The uploads under way when the third failure came, and no more: at most the four that
    // start together, and one more in the place of each of the first two failures when the
    // failures do not come in the same instant.
    EXPECT_GE(uploads, static_cast<size_t>(TConexoesPortal::FALHAS_SEM_RESPOSTA));
    EXPECT_LE(uploads, static_cast<size_t>(UPLOADS_SIMULTANEOS_PADRAO + TConexoesPortal::FALHAS_SEM_RESPOSTA - 1))
        << log;
    EXPECT_EQ(Contar(log, "PORTAL SEM RESPOSTA: "), 1) << log;
    EXPECT_EQ(Contar(log, "Falha HTTP em "), static_cast<int>(uploads)) << log;
    EXPECT_EQ(Contar(log, "VARREDURA CONCLUIDA COM PENDENCIAS: 0 enviado(s), 0 ja enviado(s) antes, 0 invalido(s), " +
                              std::to_string(arquivos) + " com falha."),
              1)
        << log;
    EXPECT_EQ(ciclo.UltimoDesfecho(), TProcessa::Desfecho::ComPendencias);
    EXPECT_EQ(Um("select count(*) as v from arquivos"), "0") << "nothing the portal did not accept is recorded";

    // The portal answers again: the next cycle sends every file.
    portal.ResponderCom({});
    EXPECT_EQ(Ciclo().size(), static_cast<size_t>(arquivos));
    EXPECT_EQ(Um("select count(*) as v from arquivos"), std::to_string(arquivos));
    DefinirEscalaTimeoutsParaTestes(1);
}
