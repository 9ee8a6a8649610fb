// The real agent against peers that hold it: a stuck stage costs its own bound and the next
// cycle still comes 30 seconds after, a signal ends the agent in seconds whatever stage it
// is in, and --once tells by its exit code what the cycle left undone.
// Signals: Linux.
#ifndef _WIN32
#include "ApoioFalhas.h"
#include "firebird/Conexao.h"
#include "support/RedeTeste.h"

namespace {

constexpr int CADENCIA_MS = 30000;
// The end the agent promises after a signal, and a margin for a loaded machine.
constexpr int ENCERRAMENTO_MS = 5000 + 5000;

// An ERP server that takes connections and never says a word: the kernel accepts them into
// the listener's queue, and nothing ever reads or answers them.
class TErpMudo {
public:
    explicit TErpMudo(TAmbienteTeste& amb) {
        amb.Config("BANCO_ERP", "SERVER", "127.0.0.1");
        amb.Config("BANCO_ERP", "PORT", std::to_string(escuta_.Porta()));
        amb.Config("BANCO_ERP", "DATABASE", "/erp/mudo.fdb");
        amb.Config("BANCO_ERP", "USER", "SYSDBA");
        amb.Config("BANCO_ERP", "PASSWORD", "senha-erp-mudo");
    }
    // Whether a sync has connected (and now waits for an answer), after at most `ms`.
    bool Conectado(int ms) { return escuta_.Pendente(ms); }

private:
    TEscutaTcp escuta_;
};

bool Recebeu(const TPortalTeste& p, const std::string& conteudo) {
    for (const auto& q : p.Requisicoes())
        if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO); f && f->conteudo == conteudo) return true;
    return false;
}

}  // namespace

// The ERP's server takes the connection and never answers: the ERP stage costs its own
// bound (each of the three syncs its connection timeout), and a file added meanwhile
// reaches the portal in the next cycle, one cadence after that stage ended.
TEST(Cadencia, HeadlessKeepsItsCadenceWhileTheErpIsStuck) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    amb.Config("WEBSERVICE", "Url", portal.Url());
    amb.Config("WEBSERVICE", "Key", CHAVE);
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    fs::create_directories(amb.dir + "/xml/a");
    TErpMudo erp(amb);
    const std::string a = XmlNota("a"), b = XmlNota("b");
    GravarArquivo(amb.dir + "/xml/a/a-nfe.xml", a);

    auto agente1 = agente.Inicia({"--headless"});
    ASSERT_TRUE(Ate([&] { return Recebeu(portal, a); }, 60000)) << agente1->saida << agente1->erros;
    ASSERT_TRUE(erp.Conectado(60000)) << "the cycle reaches the ERP stage";
    const auto inicio = Relogio::now();
    GravarArquivo(amb.dir + "/xml/a/b-nfe.xml", b);
    // The stage's bound: three syncs, each waiting its connection timeout for the silent
    // server; then one cadence; then a margin for a loaded machine.
    const int limite = 3 * TDestinoFb{}.esperaConexaoMs + CADENCIA_MS + 20000;
    EXPECT_TRUE(Ate([&] { return Recebeu(portal, b); }, limite)) << agente1->saida << agente1->erros;
    const auto passou = std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio).count();
    std::cerr << "b-nfe.xml reached the portal " << passou << " ms after the ERP stage began\n";
    EXPECT_TRUE(agente1->Vivo());
    agente1->Sinal(SIGTERM);
    EXPECT_EQ(agente1->Esperar(ENCERRAMENTO_MS), 0) << agente1->erros;
    EXPECT_EQ(LinhasArquivos(amb.dir + "/local.db").size(), 2u);
}

// A signal while a stage waits on a peer that never answers ends the agent within seconds,
// the cycle abandoned: no summary, and nothing recorded that the portal did not accept.
TEST(Cadencia, SignalEndsTheHeadlessAgentInSecondsWhileAStageIsStuck) {
    struct Caso {
        const char* nome;
        bool erpMudo;     // the ERP stage waits on a silent server
        bool portalMudo;  // the upload waits on a portal that never answers it
    };
    const Caso casos[] = {
        {"ERP sem resposta", true, false},
        {"portal sem resposta ao envio", false, true},
    };
    for (const Caso& c : casos) {
        TAmbienteTeste local;
        TAgenteTeste agenteLocal(local);
        const std::string bancoLocal = local.dir + "/local.db";
        TPortalTeste portal;
        if (c.portalMudo)
            portal.ResponderCom([](const TRequisicaoTeste& q) {
                return q.Parte(CAMPO_FORM_ARQUIVO) ? TRespostaTeste::Nunca() : TRespostaTeste{};
            });
        local.Config("WEBSERVICE", "Url", portal.Url());
        local.Config("WEBSERVICE", "Key", CHAVE);
        local.Config("BANCO", "DRIVERID", "SQLite");
        local.Config("BANCO", "DATABASE", "local.db");
        local.Config("DATA", "nfenfce_upload_xml_1", local.dir + "/xml");
        fs::create_directories(local.dir + "/xml");
        const std::string nota = XmlNota("preso");
        GravarArquivo(local.dir + "/xml/preso-nfe.xml", nota);
        std::unique_ptr<TErpMudo> erp;
        if (c.erpMudo) erp = std::make_unique<TErpMudo>(local);

        auto a = agenteLocal.Inicia({"--headless"});
        if (c.erpMudo)
            ASSERT_TRUE(erp->Conectado(60000)) << c.nome << "\n" << a->saida << a->erros;
        else
            ASSERT_TRUE(Ate([&] { return Recebeu(portal, nota); }, 60000)) << c.nome << "\n" << a->saida << a->erros;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait
        a->Sinal(SIGTERM);
        EXPECT_EQ(a->Esperar(ENCERRAMENTO_MS), 0) << c.nome << "\n" << a->erros;
        const std::string log = local.LogDoDia();
        EXPECT_EQ(Contar(log, "VARREDURA INTERROMPIDA: o agente esta encerrando"), 1) << c.nome << "\n" << log;
        EXPECT_EQ(Contar(log, "VARREDURA CONCLUIDA"), 0) << c.nome << "\n" << log;
        if (c.portalMudo) {
            EXPECT_TRUE(LinhasArquivos(bancoLocal).empty()) << c.nome << ": the portal never answered the upload";
            EXPECT_EQ(Contar(log, "Falha HTTP em " + local.dir + "/xml/preso-nfe.xml: interrompido: o agente está encerrando"), 1)
                << c.nome << "\n" << log;
        }
        portal.Parar();
    }
}

// What --once's exit code says: 0 the cycle left nothing undone, 1 something goes again
// next cycle (a file invalid or failed, or an ERP sync that failed), 2 a gate stopped it.
TEST(Cadencia, OnceExitCodeSaysWhatTheCycleLeftUndone) {
    struct Caso {
        const char* nome;
        const char* arquivo;  // content of the one file of the folder ("" for none)
        bool erpSemServidor;
        bool semChave;
        int codigo;
    };
    const Caso casos[] = {
        {"tudo enviado", "nota", false, false, 0},
        {"arquivo invalido", "<nao-fecha>", false, false, 1},
        {"ERP sem servidor", "nota", true, false, 1},
        {"ERP sem servidor, sem arquivos", "", true, false, 1},
        {"sem chave", "nota", false, true, 2},
    };
    for (const Caso& c : casos) {
        TAmbienteTeste local;
        TAgenteTeste agenteLocal(local);
        TPortalTeste portal;
        local.Config("WEBSERVICE", "Url", portal.Url());
        if (!c.semChave) local.Config("WEBSERVICE", "Key", CHAVE);
        local.Config("BANCO", "DRIVERID", "SQLite");
        local.Config("BANCO", "DATABASE", "local.db");
        local.Config("DATA", "nfenfce_upload_xml_1", local.dir + "/xml");
        fs::create_directories(local.dir + "/xml");
        const std::string arquivo = c.arquivo;
        if (!arquivo.empty())
            GravarArquivo(local.dir + "/xml/x-nfe.xml", arquivo == "nota" ? XmlNota("x") : arquivo);
        if (c.erpSemServidor) {
            local.Config("BANCO_ERP", "SERVER", "127.0.0.1");
            local.Config("BANCO_ERP", "PORT", std::to_string(TEscutaTcp::PortaSemServidor()));
            local.Config("BANCO_ERP", "DATABASE", "/erp/nenhum.fdb");
            local.Config("BANCO_ERP", "USER", "SYSDBA");
            local.Config("BANCO_ERP", "PASSWORD", "senha-erp-nenhum");
        }
        const auto r = agenteLocal.UmaVez(120000);
        EXPECT_EQ(r.codigo, c.codigo) << c.nome << "\n" << r.saida << r.erros << local.LogDoDia();
        portal.Parar();
    }
}

#endif
