/*
 * Runs whole scan cycles against a recording window in a temporary application folder and compares
 * the window's lines, the day's log and the files left behind. The first tests call Execute
 * directly, so the cycle ends before the checks; the trigger tests start it through
 * IniciaVarredura and must wait for EmExecucao to return to zero before reading the results. The
 * last test skips the cycle and passes text straight to LogMemo to check the bound on a line.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include "log/Log.h"
#include "platform/Relogio.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;

namespace {
// This one moment appears in three forms in the expectations: "28/07/2026 - 09:30:05" in the
// window, "28/07/2026 09:30:05" in the log, and 20260728 in the log's file name.
TMomento Fixo() { return MomentoLocal(2026, 7, 28, 9, 30, 5); }

// Directories are entries too, so a log file yields both "LOG" and "LOG/20260728.txt". The generic
// form keeps forward slashes on every platform, which the literal names compared against need.
std::set<std::string> Conteudo(const std::string& dir) {
    std::set<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(dir)) r.insert(fs::relative(e.path(), dir).generic_string());
    return r;
}
}  // namespace

TEST(Ciclo, GatesStopTheCycleWithTheirExactLinesAndTouchNothingElse) {
    // The first case lacks both URL and key yet expects the URL message, so the URL gate must come
    // first. The third has an acceptable URL, and its key of three blanks must count as missing.
    struct {
        const char* ini;
        const char* erro;
        const char* aviso;
    } casos[] = {
        {"", "URL do webservice nao configurada ou incompleta no .ini ([WEBSERVICE] Url) - envios suspensos ate configurar.",
         " - Aviso: URL do webservice nao configurada - envios suspensos."},
        {"[WEBSERVICE]\r\nUrl=ftp://x/\r\nKey=abc\r\n",
         "URL do webservice nao configurada ou incompleta no .ini ([WEBSERVICE] Url) - envios suspensos ate configurar.",
         " - Aviso: URL do webservice nao configurada - envios suspensos."},
        {"[WEBSERVICE]\r\nUrl=http://127.0.0.1:9/\r\nKey=   \r\n",
         "Chave do agente nao configurada no .ini ([WEBSERVICE] Key) - envios suspensos. Gere a chave no painel, no "
         "cadastro do usuario deste cliente, e cole o valor aqui.",
         " - Aviso: chave do agente nao configurada - envios suspensos."},
    };
    for (auto& c : casos) {
        TAmbienteTeste amb;
        DefinirRelogio(Fixo);
        // The settings name an existing folder to scan, so a cycle that got past its gate would
        // have work to do.
        GravarArquivo(amb.ini, std::string(c.ini) + "[DATA]\r\nnfenfce_upload_xml_1=" + amb.dir + "\r\n");
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.Execute();
        EXPECT_EQ(janela.passosIniciais, 1);
        EXPECT_EQ(janela.Linhas(), (std::vector<std::string>{std::string("28/07/2026 - 09:30:05") + c.aviso, ""}));
        EXPECT_EQ(amb.LogDoDia(), std::string("28/07/2026 09:30:05-ERRO-Class: TProcessa.execute-mensagem: ") +
                                      c.erro + "\r\n");
        EXPECT_EQ(ciclo.UltimoDesfecho(), TProcessa::Desfecho::Interrompida);
        // No folder read, no database made: the application folder holds the settings and the log only.
        std::set<std::string> esperado = {"vendrill.ini", "LOG", "LOG/20260728.txt"};
        EXPECT_EQ(Conteudo(amb.dir), esperado) << c.ini;
    }
}

TEST(Ciclo, UrlGateNormalisesThePortalValuesForTheStagesThatFollow) {
    TAmbienteTeste amb;
    // The blanks around both values must go and the URL must gain its final slash, while the
    // scheme keeps its capitals.
    GravarArquivo(amb.ini, "[WEBSERVICE]\r\nUrl= HTTP://portal.local/api \r\nKey=  chave-1  \r\n");
    TJanelaGravadora janela;
    TProcessa ciclo(janela);
    ciclo.Execute();
    EXPECT_EQ(GetUrlPortal(), "HTTP://portal.local/api/");
    EXPECT_EQ(GetChavePortal(), "chave-1");
}

TEST(Gatilho, TwoTriggersAtOnceRunExactlyOneCycle) {
    // The start step holds the cycle until every trigger has tried, as a busy window would.
    class Segura : public TJanelaGravadora {
    public:
        void PassoInicial() override {
            while (!solta) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            TJanelaGravadora::PassoInicial();
        }
        // Atomic because the test's thread sets it while the cycle's thread polls it.
        std::atomic<bool> solta{false};
    };
    TAmbienteTeste amb;
    Segura janela;
    std::atomic<int> aceitos{0};
    std::atomic<bool> largada{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            while (!largada) std::this_thread::yield();
            if (IniciaVarredura(janela)) ++aceitos;
        });
    largada = true;
    // The cycle is still held at this point, so these joins return only if IniciaVarredura does
    // not wait for the cycle it starts.
    for (auto& t : ts) t.join();
    EXPECT_EQ(aceitos.load(), 1);
    EXPECT_FALSE(IniciaVarredura(janela));  // still running: refused
    janela.solta = true;
    // Waits at most 500 times 10 ms, about five seconds, so a stuck cycle fails the next check
    // instead of hanging here.
    for (int i = 0; i < 500 && EmExecucao.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(EmExecucao.load(), 0);
    EXPECT_EQ(janela.fins, 1);
    EXPECT_EQ(janela.passosIniciais, 1);
    // Once the end handler ran, the next trigger is accepted again.
    EXPECT_TRUE(IniciaVarredura(janela));
    for (int i = 0; i < 500 && EmExecucao.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(janela.fins, 2);
}

TEST(Gatilho, EndHandlerRunsAfterEveryQueuedLine) {
    // The recording window checks order: FimVarredura must come after the cycle's last line.
    class Ordem : public TJanelaGravadora {
    public:
        void FimVarredura() override {
            // Counted before the base handler runs, so a line arriving later makes this differ
            // from the final count.
            linhasNoFim = Linhas().size();
            TJanelaGravadora::FimVarredura();
        }
        size_t linhasNoFim = 0;
    };
    TAmbienteTeste amb;
    Ordem janela;
    ASSERT_TRUE(IniciaVarredura(janela));
    for (int i = 0; i < 500 && EmExecucao.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // With no portal URL set, the cycle stops at the first gate, which writes the warning and an
    // empty line.
    EXPECT_EQ(janela.linhasNoFim, 2u);
    EXPECT_EQ(janela.Linhas().size(), 2u);
}

// The log view takes the same bound as the day's log: a folder name or an answer of any
// length gives one line of at most MAX_LINHA_LOG bytes, cut with the mark.
TEST(Ciclo, LogViewLinesAreBoundedLikeTheLog) {
    struct Caso {
        const char* nome;
        std::string texto;
        bool cortada;
    };
    // A text of exactly MAX_LINHA_LOG bytes must pass unchanged, so the bound is inclusive.
    const Caso casos[] = {
        {"curta", "28/07/2026 - 09:30:05 - Iniciando leitura: /x", false},
        {"no limite", std::string(MAX_LINHA_LOG, 'p'), false},
        {"um megabyte", std::string(1024 * 1024, 'p'), true},
        {"quebras de linha", std::string(4000, '\n'), true},
    };
    TAmbienteTeste amb;
    for (const Caso& c : casos) {
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.LogMemo(c.texto);
        const std::vector<std::string> linhas = janela.Linhas();
        // One call gives one line even for 4000 line breaks, and the size limit checked next
        // includes the cut mark.
        ASSERT_EQ(linhas.size(), 1u) << c.nome;
        EXPECT_LE(linhas[0].size(), MAX_LINHA_LOG) << c.nome;
        EXPECT_EQ(linhas[0].find('\n'), std::string::npos) << c.nome;
        if (c.cortada)
            EXPECT_NE(linhas[0].find(MARCA_CORTE_LOG), std::string::npos) << c.nome;
        else
            EXPECT_EQ(linhas[0], c.texto) << c.nome;
    }
}
