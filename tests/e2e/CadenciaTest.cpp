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

// The agent's settings: this portal, the key, a local SQLite store.
void ConfiguraAgente(const TAmbienteTeste& amb, const TPortalTeste& portal) {
    amb.Config("WEBSERVICE", "Url", portal.Url());
    amb.Config("WEBSERVICE", "Key", CHAVE);
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
}

bool Recebeu(const TPortalTeste& p, const std::string& conteudo) {
    for (const auto& q : p.Requisicoes())
        if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO); f && f->conteudo == conteudo) return true;
    return false;
}

}  // namespace

// The ERP's server takes the connection and never answers: the ERP stage costs one sync's
// bound (its connection timeout; the other two syncs leave the silent server for the next
// cycle), and a file added meanwhile
// reaches the portal in the next cycle, one cadence after that stage ended. Then the portal
// holds an upload without an answer: a signal ends the agent within seconds, and the file
// the portal never answered is not recorded.
TEST(Cadencia, HeadlessKeepsItsCadenceAndEndsOnASignalWhileAStageIsStuck) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    ConfiguraAgente(amb, portal);
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    fs::create_directories(amb.dir + "/xml/a");
    TErpMudo erp(amb);
    const std::string a = XmlNota("a"), b = XmlNota("b"), c = XmlNota("c");
    GravarArquivo(amb.dir + "/xml/a/a-nfe.xml", a);

    auto ag = agente.Inicia({"--headless"});
    ASSERT_TRUE(Ate([&] { return Recebeu(portal, a); }, 60000)) << ag->saida << ag->erros;
    ASSERT_TRUE(erp.Conectado(60000)) << "the cycle reaches the ERP stage";
    const auto inicio = Relogio::now();
    GravarArquivo(amb.dir + "/xml/a/b-nfe.xml", b);
    // The stage's bound: the first sync waits its connection timeout for the silent server,
    // the other two do not try it; then one cadence; then a margin for a loaded machine.
    const int limite = TDestinoFb{}.esperaConexaoMs + CADENCIA_MS + 20000;
    ASSERT_TRUE(Ate([&] { return Recebeu(portal, b); }, limite)) << ag->saida << ag->erros;
    const auto passou = std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio).count();
    std::cerr << "b-nfe.xml reached the portal " << passou << " ms after the ERP stage began\n";
    EXPECT_GE(Contar(amb.LogDoDia(), "ERRO: O SERVIDOR DO ERP NAO RESPONDEU NESTA VARREDURA - ESTE CANAL FICA PARA A PROXIMA."), 2)
        << amb.LogDoDia();

    // Now the portal holds every upload: the next cycle waits on c's answer.
    portal.ResponderCom([](const TRequisicaoTeste& q) {
        return q.Parte(CAMPO_FORM_ARQUIVO) ? TRespostaTeste::Nunca() : TRespostaTeste{};
    });
    GravarArquivo(amb.dir + "/xml/a/c-nfe.xml", c);
    ASSERT_TRUE(Ate([&] { return Recebeu(portal, c); }, CADENCIA_MS + 30000)) << ag->saida << ag->erros;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait
    ag->Sinal(SIGTERM);
    EXPECT_EQ(ag->Esperar(ENCERRAMENTO_MS), 0) << ag->erros;
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(Contar(log, "Falha HTTP em " + amb.dir + "/xml/a/c-nfe.xml: interrompido: o agente está encerrando"), 1)
        << log;
    EXPECT_EQ(Contar(log, "VARREDURA INTERROMPIDA: o agente esta encerrando"), 1) << log;
    EXPECT_EQ(LinhasArquivos(amb.dir + "/local.db"),
              (TPares{{ROTA0, Sha1Texto(a)}, {ROTA0, Sha1Texto(b)}}))
        << "a and b recorded; c, which the portal never answered, not";
    portal.Parar();
}

// A signal while a sync waits on an ERP server that never answers ends the agent
// within seconds: the waits give up, the cycle stops before its next stage, no summary.
TEST(Cadencia, SignalEndsTheHeadlessAgentInSecondsWhileTheErpIsStuck) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    ConfiguraAgente(amb, portal);
    TErpMudo erp(amb);

    auto ag = agente.Inicia({"--headless"});
    ASSERT_TRUE(erp.Conectado(60000)) << ag->saida << ag->erros;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait
    ag->Sinal(SIGTERM);
    EXPECT_EQ(ag->Esperar(ENCERRAMENTO_MS), 0) << ag->erros;
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(Contar(log, "VARREDURA INTERROMPIDA: o agente esta encerrando"), 1) << log;
    EXPECT_EQ(Contar(log, "VARREDURA CONCLUIDA"), 0) << log;
    // The sync under way says why it stopped; those after it never start.
    EXPECT_EQ(Contar(log, "interrompido: o agente está encerrando"), 1) << log;
    portal.Parar();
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
