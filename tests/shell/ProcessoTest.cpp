// The real executable in its own folder: --once exit codes, the single-copy guard between
// processes, the headless agent and its signals.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <filesystem>
#include "platform/InstanciaUnica.h"
#include "platform/linux/InstanciaUnica.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace fs = std::filesystem;

namespace {

// The executable in the test's application folder: its settings file, its log and its store
// are the folder's; the user's single-copy lock is the test's own.
class Processo : public ::testing::Test {
protected:
    // Declaration order matters: agente is built from amb, so amb has to come first. GoogleTest
    // makes a new fixture for each test, so settings and environment changes don't pass from one
    // test to the next.
    TAmbienteTeste amb;
    TAgenteTeste agente{amb};
    // The caller owns the returned process object. Only the arguments are passed here; a test that
    // needs another environment assigns agente.env before the call.
    std::unique_ptr<TProcessoTeste> Roda(const std::vector<std::string>& args) { return agente.Inicia(args); }
};

const char* const XML_BOM =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe1\"/></NFe></nfeProc>";

}  // namespace

TEST_F(Processo, OnceReturnsTheCyclesOutcome) {
    struct Caso {
        const char* nome;
        int esperado;
        // Runs after the folder is wiped and the portal exists, because the cases need p.Url() to
        // write their settings.
        std::function<void(TPortalTeste&)> prepara;
        // Null when the case checks only the exit code and the start line.
        const char* linha;  // a line the cycle must have printed
    };
    const Caso casos[] = {
        {"sem URL", 2, [](TPortalTeste&) {}, "Aviso: URL do webservice nao configurada - envios suspensos."},
        {"chave em branco", 2,
         [this](TPortalTeste& p) {
             amb.Config("WEBSERVICE", "Url", p.Url());
             // Three spaces instead of a missing key: a blank value has to stop the cycle with the
             // same code 2 as a missing URL.
             amb.Config("WEBSERVICE", "Key", "   ");
         },
         "Aviso: chave do agente nao configurada - envios suspensos."},
        {"chave recusada", 2,
         [this](TPortalTeste& p) {
             amb.Config("WEBSERVICE", "Url", p.Url());
             amb.Config("WEBSERVICE", "Key", "k1");
             p.Responder(403, R"({"msg":"chave invalida"})");
         },
         nullptr},
        {"arquivo enviado", 0,
         [this](TPortalTeste& p) {
             // No Responder call here, so the one file counted as sent depends on the portal's
             // default answer.
             amb.Config("WEBSERVICE", "Url", p.Url());
             amb.Config("WEBSERVICE", "Key", "k1");
             GravarArquivo(amb.dir + "/xml/nfe/1-nfe.xml", XML_BOM);
             amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/nfe");
         },
         "1 Novos enviados, 0 já enviados antes - 0 inválidos, 0 com falhas"},
        {"arquivo quebrado", 1,
         [this](TPortalTeste& p) {
             amb.Config("WEBSERVICE", "Url", p.Url());
             amb.Config("WEBSERVICE", "Key", "k1");
             // Neither tag is closed, so the file must be counted under "inválidos" and not under
             // "falhas", and the exit code becomes 1.
             GravarArquivo(amb.dir + "/xml/nfe/2-nfe.xml", "<nfeProc><NFe>");
             amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/nfe");
         },
         "0 Novos enviados, 0 já enviados antes - 1 inválidos, 0 com falhas"},
    };
    for (const Caso& c : casos) {
        // The cases share one folder. Without this wipe the broken-file case would also find
        // 1-nfe.xml from the case before it, and its settings. Both calls accept a path that
        // doesn't exist.
        fs::remove(amb.ini);
        fs::remove_all(amb.dir + "/xml");
        // A new portal for each case keeps the 403 from reaching later ones. Declared before f, it
        // outlives the process object that talks to it.
        TPortalTeste portal;
        c.prepara(portal);
        auto f = Roda({"--once"});
        EXPECT_EQ(f->Esperar(60000), c.esperado) << c.nome << "\n" << f->saida << f->erros;
        EXPECT_NE(f->saida.find(" - Iniciando a Aplicação."), std::string::npos) << c.nome;
        if (c.linha) {
            EXPECT_NE(f->saida.find(c.linha), std::string::npos) << c.nome << "\n" << f->saida;
        }
    }
}

TEST_F(Processo, SecondCopyIsRefusedByTheGuard) {
    TInstanciaUnica primeira;
    // The lock is held by the test process itself, so the refusal below is between two real
    // processes.
    ASSERT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::Unica);
    auto f = Roda({"--once"});
    EXPECT_EQ(f->Esperar(30000), 3);
    EXPECT_NE(f->erros.find("Já existe uma instância da aplicação em execução."), std::string::npos) << f->erros;
    // Empty output means the refusal comes before even the "Iniciando a Aplicação." line.
    EXPECT_EQ(f->saida, "");
    EXPECT_FALSE(fs::exists(amb.dir + "/LOG")) << "a refused copy logs nothing";

    primeira.Liberar();
    auto g = Roda({"--once"});
    // No URL is set in this test, so 2 is the expected end; a copy still blocked would return 3.
    EXPECT_EQ(g->Esperar(30000), 2) << "with the guard free it runs (and stops at the URL gate)";
}

// A copy started from a scheduled task or through `su` has another environment than the
// desktop's (no XDG_RUNTIME_DIR, another HOME and XDG_CONFIG_HOME): it must still meet the
// running copy's guard, or both would work on the same store.
TEST_F(Processo, OneGuardPerUserWhateverTheEnvironment) {
    // getpwuid ignores HOME. Its result lies in static storage: it isn't freed, and a later lookup
    // may overwrite it.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(ArquivoTrava(), std::string(pw->pw_dir) + "/.local/state/vendrill/vendrill.lock")
        << "the lock's place comes from the password database";

    const std::vector<std::string> daSessao = {"XDG_RUNTIME_DIR=" + amb.dir + "/run", "HOME=" + amb.dir + "/casa-sessao",
                                               "XDG_CONFIG_HOME=" + amb.dir + "/casa-sessao/.config"};
    const std::vector<std::string> daTarefa = {"HOME=" + amb.dir + "/casa-tarefa"};
    struct Caso {
        const char* nome;
        std::vector<std::string> primeira, segunda;
    };
    const Caso casos[] = {
        {"sessao, depois tarefa sem XDG_RUNTIME_DIR", daSessao, daTarefa},
        {"tarefa, depois sessao", daTarefa, daSessao},
    };
    // The folder must exist so that a lock wrongly placed there could be created and be caught by
    // the last check.
    fs::create_directories(amb.dir + "/run");
    // A copy, because agente.env is overwritten in each round.
    const std::vector<std::string> base = agente.env;
    for (const Caso& c : casos) {
        // Drops inherited HOME= and XDG_ entries before adding the case's own, so no name appears
        // twice and the task really lacks XDG_RUNTIME_DIR. rfind(prefix, 0) == 0 means "starts
        // with": "HOME=/x" gives 0 and is dropped, "PATH=/bin" gives npos and is kept.
        auto comAmbiente = [&](const std::vector<std::string>& extra) {
            std::vector<std::string> env;
            for (const std::string& v : base)
                if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0) env.push_back(v);
            env.insert(env.end(), extra.begin(), extra.end());
            return env;
        };
        agente.env = comAmbiente(c.primeira);
        auto primeira = Roda({"--headless"});
        // Waiting for this line proves the first copy is past the guard; starting the second
        // earlier would be a race.
        ASSERT_TRUE(primeira->EsperarSaida("Aviso: URL do webservice nao configurada", 30000))
            << c.nome << "\n" << primeira->saida << primeira->erros;

        // The lock the first copy holds is the test's own file, seen at the user's lock place.
        TInstanciaUnica aqui;
        EXPECT_EQ(aqui.Adquirir(), TInstanciaUnica::Estado::JaExiste) << c.nome;

        agente.env = comAmbiente(c.segunda);
        auto segunda = Roda({"--once"});
        EXPECT_EQ(segunda->Esperar(30000), 3) << c.nome << "\n" << segunda->saida << segunda->erros;
        EXPECT_NE(segunda->erros.find("Já existe uma instância da aplicação em execução."), std::string::npos)
            << c.nome << "\n" << segunda->erros;
        EXPECT_EQ(segunda->saida, "") << c.nome;

        // The first copy must be gone before the next round, or that round's first copy would be
        // refused.
        primeira->Sinal(SIGTERM);
        EXPECT_EQ(primeira->Esperar(10000), 0) << c.nome << "\n" << primeira->erros;
    }
    agente.env = base;
    for (const char* fora : {"/casa-sessao/.local", "/casa-tarefa/.local", "/run/vendrill.lock"})
        EXPECT_FALSE(fs::exists(amb.dir + fora)) << fora << ": nothing of the guard follows HOME or XDG_RUNTIME_DIR";
}

TEST_F(Processo, HeadlessHoldsTheGuardAndEndsOnASignalWithoutANewCycle) {
    auto f = Roda({"--headless"});
    ASSERT_TRUE(f->EsperarSaida("Aviso: URL do webservice nao configurada", 30000)) << f->saida << f->erros;

    TInstanciaUnica outra;
    EXPECT_EQ(outra.Adquirir(), TInstanciaUnica::Estado::JaExiste) << "the headless agent holds the guard";

    ::kill(f->Pid(), SIGTERM);
    EXPECT_EQ(f->Esperar(10000), 0) << f->erros;
    EXPECT_EQ(Contar(f->saida, "Aviso: URL do webservice nao configurada"), 1) << "no new cycle";
    // The last blank line must be the very end: "a\n\n" has size 3 and rfind gives 1, which is 3 -
    // 2. Empty output fails too, since 0 - 2 wraps to a value other than npos.
    EXPECT_EQ(f->saida.rfind("\n\n"), f->saida.size() - 2) << "the cycle's lines end with its empty line";
    // Valid only after Esperar has seen the process end. The same object that was refused above
    // tries again.
    EXPECT_EQ(outra.Adquirir(), TInstanciaUnica::Estado::Unica) << "the guard is gone with the process";
}

TEST_F(Processo, HelpInPortuguese) {
    auto f = Roda({"--help"});
    EXPECT_EQ(f->Esperar(10000), 0);
    // The last text includes the help's own line break, so wrapping that paragraph differently
    // fails the test.
    for (const char* t : {"--headless", "--once", "Código de saída", "pendências", "SIGTERM", "banco do ERP que falhou",
                          "Com http:// para outro computador, a\nchave do contador e os documentos viajam pela rede sem proteção"})
        EXPECT_NE(f->saida.find(t), std::string::npos) << t;
    // An unknown option has its own exit code, and its usage text goes to the error output, while
    // --help prints to the normal one.
    auto g = Roda({"--nao-existe"});
    EXPECT_EQ(g->Esperar(10000), 64);
    EXPECT_NE(g->erros.find("Uso: vendrill"), std::string::npos);
}
