// The real executable in its own folder: --once exit codes, the single-copy guard between
// processes, the headless agent and its signals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <thread>
#include "platform/InstanciaUnica.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// A child process with its output captured.
class TFilho {
public:
    TFilho(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int o[2], e[2];
        if (pipe2(o, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);
        int r = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(o[1]);
        ::close(e[1]);
        out_ = o[0];
        err_ = e[0];
        if (r != 0) throw std::runtime_error("posix_spawn falhou");
    }
    ~TFilho() {
        if (pid_ > 0 && !terminou_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    // Reads what is there, waiting at most `ms`.
    void Ler(int ms) {
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(p, 2, ms) <= 0) return;
        char buf[4096];
        for (int i = 0; i < 2; ++i)
            if (p[i].revents & (POLLIN | POLLHUP)) {
                ssize_t n = ::read(p[i].fd, buf, sizeof buf);
                if (n > 0) (i == 0 ? saida : erros).append(buf, size_t(n));
            }
    }
    bool EsperarSaida(const std::string& trecho, int ms) {
        auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (saida.find(trecho) == std::string::npos) {
            if (std::chrono::steady_clock::now() > fim) return false;
            Ler(50);
        }
        return true;
    }
    // The exit code, or -1 when it did not end in time.
    int Esperar(int ms) {
        auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Ler(20);
            int st = 0;
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                terminou_ = true;
                for (int i = 0; i < 20; ++i) Ler(5);
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            if (std::chrono::steady_clock::now() > fim) return -1;
        }
    }
    pid_t Pid() const { return pid_; }
    std::string saida, erros;

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool terminou_ = false;
};

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
    size_t n = 0;
    for (size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
}

// The executable copied into the test's application folder: its settings file, its log and
// its store are the folder's; the guard's lock lives in the folder too.
class Processo : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    std::vector<std::string> env;
    void SetUp() override {
        fs::copy_file(VENDRILL_BINARY_DIR "/src/shell/vendrill", amb.exe, fs::copy_options::overwrite_existing);
        fs::create_directories(amb.dir + "/run");
        ::chmod((amb.dir + "/run").c_str(), 0700);
        env = {"XDG_RUNTIME_DIR=" + amb.dir + "/run", "XDG_CONFIG_HOME=" + amb.dir + "/.config-usuario",
               "HOME=" + amb.dir, "PATH=/usr/bin:/bin", "LC_ALL=C"};
        setenv("XDG_RUNTIME_DIR", (amb.dir + "/run").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
    std::unique_ptr<TFilho> Roda(const std::vector<std::string>& args) {
        return std::make_unique<TFilho>(amb.exe, args, env);
    }
};

const char* const XML_BOM =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\"><NFe><infNFe Id=\"NFe1\"/></NFe></nfeProc>";

}  // namespace

TEST_F(Processo, UmaVezDevolveODesfechoDaVarredura) {
    struct Caso {
        const char* nome;
        int esperado;
        std::function<void(TPortalTeste&)> prepara;
        const char* linha;  // a line the cycle must have printed
    };
    const Caso casos[] = {
        {"sem URL", 2, [](TPortalTeste&) {}, "Aviso: URL do webservice nao configurada - envios suspensos."},
        {"chave em branco", 2,
         [this](TPortalTeste& p) {
             amb.Config("WEBSERVICE", "Url", p.Url());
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
             GravarArquivo(amb.dir + "/xml/nfe/2-nfe.xml", "<nfeProc><NFe>");
             amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/nfe");
         },
         "0 Novos enviados, 0 já enviados antes - 1 inválidos, 0 com falhas"},
    };
    for (const Caso& c : casos) {
        fs::remove(amb.ini);
        fs::remove_all(amb.dir + "/xml");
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

TEST_F(Processo, SegundaCopiaERecusadaPelaGuarda) {
    TInstanciaUnica primeira;
    ASSERT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::Unica);
    auto f = Roda({"--once"});
    EXPECT_EQ(f->Esperar(30000), 3);
    EXPECT_NE(f->erros.find("Já existe uma instância da aplicação em execução."), std::string::npos) << f->erros;
    EXPECT_EQ(f->saida, "");
    EXPECT_FALSE(fs::exists(amb.dir + "/LOG")) << "a refused copy logs nothing";

    primeira.Liberar();
    auto g = Roda({"--once"});
    EXPECT_EQ(g->Esperar(30000), 2) << "with the guard free it runs (and stops at the URL gate)";
}

TEST_F(Processo, SemJanelaSeguraAGuardaEEncerraComSinalSemNovaVarredura) {
    auto f = Roda({"--headless"});
    ASSERT_TRUE(f->EsperarSaida("Aviso: URL do webservice nao configurada", 30000)) << f->saida << f->erros;

    TInstanciaUnica outra;
    EXPECT_EQ(outra.Adquirir(), TInstanciaUnica::Estado::JaExiste) << "the headless agent holds the guard";

    ::kill(f->Pid(), SIGTERM);
    EXPECT_EQ(f->Esperar(10000), 0) << f->erros;
    EXPECT_EQ(Ocorrencias(f->saida, "Aviso: URL do webservice nao configurada"), 1u) << "no new cycle";
    EXPECT_EQ(f->saida.rfind("\n\n"), f->saida.size() - 2) << "the cycle's lines end with its empty line";
    EXPECT_EQ(outra.Adquirir(), TInstanciaUnica::Estado::Unica) << "the guard is gone with the process";
}

TEST_F(Processo, AjudaEmPortugues) {
    auto f = Roda({"--help"});
    EXPECT_EQ(f->Esperar(10000), 0);
    for (const char* t : {"--headless", "--once", "Código de saída", "pendências", "SIGTERM"})
        EXPECT_NE(f->saida.find(t), std::string::npos) << t;
    auto g = Roda({"--nao-existe"});
    EXPECT_EQ(g->Esperar(10000), 64);
    EXPECT_NE(g->erros.find("Uso: vendrill"), std::string::npos);
}
