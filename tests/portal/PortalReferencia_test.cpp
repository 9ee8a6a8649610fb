#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <httplib.h>
#include <cstdio>
#include <filesystem>
#include "ComumPortal.h"
#include "portal/JsonWriter.h"

namespace fs = std::filesystem;

// The reference portal as its own process on a free loopback port.
class PortalReferenciaTeste : public PortalFixture {
protected:
    void SetUp() override {
        PortalFixture::SetUp();
        std::string exe = std::string(VENDRILL_BINARY_DIR) + "/tools/portal/vendrill-portal";
        ASSERT_TRUE(fs::exists(exe)) << exe << " nao foi construido";
        pasta = amb.Caminho("recebido");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execl(exe.c_str(), exe.c_str(), "--port", "0", "--key", "chave-certa", "--dir", pasta.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        FILE* f = fdopen(fds[0], "r");
        char linha[512] = {};
        ASSERT_NE(fgets(linha, sizeof linha, f), nullptr);
        fclose(f);
        std::string l = linha;
        size_t a = l.find("http://"), b = l.find(' ', a);
        ASSERT_NE(a, std::string::npos) << l;
        url = l.substr(a, b - a);
        porta = std::stoi(url.substr(url.rfind(':') + 1));
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        PortalFixture::TearDown();
    }
    std::string Pagina() {
        httplib::Client c("127.0.0.1", porta);
        auto r = c.Get("/");
        return r ? r->body : "";
    }

    pid_t pid = -1;
    std::string pasta, url;
    int porta = 0;
};

TEST_F(PortalReferenciaTeste, ConfereAChave) {
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(porta) + "/");
    TResultadoChave errada = ConferirChave(url, "outra");
    EXPECT_EQ(errada.resultado, 1);
    EXPECT_EQ(errada.mensagem, "chave invalida");
    EXPECT_EQ(ConferirChave(url, "chave-certa").resultado, 0);
    EXPECT_EQ(ConferirChave(url + "sub/", "chave-certa").resultado, 2);  // 404
}

TEST_F(PortalReferenciaTeste, GuardaArquivosELotesEMostraNaPagina) {
    std::string conteudo = std::string("<nfe>\0\xFF</nfe>\r\n", 15);
    std::string arquivo = amb.Caminho("C:\\XML\\NFe/<b>\"nota\" & 1.xml");
    GravarArquivo(arquivo, conteudo);
    ASSERT_TRUE(UploadXML(url + RotasUpload[4], "chave-certa", arquivo));
    EXPECT_FALSE(UploadXML(url + RotasUpload[4], "chave-errada", arquivo));
    EXPECT_EQ(amb.LogDoDia(), Linha("ERRO", "UploadXML", "RECUSADO em " + arquivo + R"( -> {"msg":"chave invalida"})"));

    std::vector<fs::path> guardados;
    for (const auto& e : fs::directory_iterator(pasta + "/eventos-cte")) guardados.push_back(e.path());
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_EQ(guardados[0].filename().string(), "000001-_b__nota____1.xml");
    EXPECT_EQ(LerArquivo(guardados[0].string()), conteudo);

    std::string lote = EnvelopeLote("chave-certa", {TJsonObjeto().Texto("chave", "a/b").Valor("v", 150).Json(),
                                                    TJsonObjeto().Texto("chave", "\xC3\xA7").Json()});
    ASSERT_TRUE(UploadJSON(url + ROTA_DESCARTES_ERP, lote));
    EXPECT_EQ(LerArquivo(pasta + "/lotes/descartes-erp.jsonl"), "{\"rows\":[{\"chave\":\"a/b\",\"v\":150.0},{\"chave\":\"\xC3\xA7\"}]}\n");

    std::string html = Pagina();
    EXPECT_NE(html.find("<td>NFe/&lt;b&gt;&quot;nota&quot; &amp; 1.xml</td><td>15</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>Lote: descartes do ERP</td><td></td><td>" + std::to_string(lote.size()) + "</td><td>2</td>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}
