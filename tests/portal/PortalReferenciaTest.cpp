#include <httplib.h>
#include <filesystem>
#include "ComumPortal.h"
#include "portal/JsonWriter.h"
#include "settings/TiposDocumento.h"
#include "support/Falhas.h"

namespace fs = std::filesystem;

// The reference portal as its own process on a free loopback port.
class PortalReferenciaTeste : public PortalFixture {
protected:
    std::string Pagina() {
        httplib::Client c("127.0.0.1", portal.Porta());
        auto r = c.Get("/");
        return r ? r->body : "";
    }

    std::string pasta = amb.Caminho("recebido");
    TPortalProcesso portal{"chave-certa", pasta};
    std::string url = portal.Url();
};

TEST_F(PortalReferenciaTeste, ChecksTheKey) {
    TResultadoChave errada = ConferirChave(url, "outra");
    EXPECT_EQ(errada.resultado, 1);
    EXPECT_EQ(errada.mensagem, "chave invalida");
    EXPECT_EQ(ConferirChave(url, "chave-certa").resultado, 0);
    EXPECT_EQ(ConferirChave(url + "sub/", "chave-certa").resultado, 2);  // 404
}

TEST_F(PortalReferenciaTeste, KeepsFilesAndBatchesAndShowsThemOnThePage) {
    std::string conteudo = std::string("<nfe>\0\xFF</nfe>\r\n", 15);
#ifdef _WIN32
    // A real folder, as a Windows user types it; the marks Windows allows in a name.
    std::string arquivo = amb.dir + "\\XML\\NFe/nota & 'um'.xml";
    const char* const guardado = "000001-nota____um_.xml";
    const char* const naPagina = "<td>NFe/nota &amp; &#39;um&#39;.xml</td><td>15</td>";
#else
    // On Linux a Windows path is a name, and so are the marks HTML must escape.
    std::string arquivo = amb.Caminho("C:\\XML\\NFe/<b>\"nota\" & 1.xml");
    const char* const guardado = "000001-_b__nota____1.xml";
    const char* const naPagina = "<td>NFe/&lt;b&gt;&quot;nota&quot; &amp; 1.xml</td><td>15</td>";
#endif
    GravarArquivo(arquivo, conteudo);
    ASSERT_TRUE(UploadXML(url + RotasUpload[4], "chave-certa", arquivo));
    EXPECT_FALSE(UploadXML(url + RotasUpload[4], "chave-errada", arquivo));
    EXPECT_EQ(amb.LogDoDia(), Linha("ERRO", "UploadXML", "RECUSADO em " + arquivo + R"( -> {"msg":"chave invalida"})"));

    std::vector<fs::path> guardados;
    for (const auto& e : fs::directory_iterator(pasta + "/eventos-cte")) guardados.push_back(e.path());
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_EQ(guardados[0].filename().string(), guardado);
    EXPECT_EQ(LerArquivo(guardados[0].string()), conteudo);

    std::string lote = EnvelopeLote("chave-certa", {TJsonObjeto().Texto("chave", "a/b").Valor("v", 150).Json(),
                                                    TJsonObjeto().Texto("chave", "\xC3\xA7").Json()});
    ASSERT_TRUE(UploadJSON(url + ROTA_DESCARTES_ERP, lote));
    EXPECT_EQ(LerArquivo(pasta + "/lotes/descartes-erp.jsonl"), "{\"rows\":[{\"chave\":\"a/b\",\"v\":150.0},{\"chave\":\"\xC3\xA7\"}]}\n");

    std::string html = Pagina();
    EXPECT_NE(html.find(naPagina), std::string::npos) << html;
    EXPECT_NE(html.find("<td>Lote: descartes do ERP</td><td></td><td>" + std::to_string(lote.size()) + "</td><td>2</td>"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

// A portal killed while writing a batch leaves a torn last line; the next batch after a
// restart must still stand on its own line, or whoever reads the batches loses it.
TEST_F(PortalReferenciaTeste, BatchAfterATornLineStaysOnItsOwnLine) {
    portal.Matar();
    const std::string torn = "{\"rows\":[{\"chave\":\"metade";
    GravarArquivo(pasta + "/lotes/descartes-erp.jsonl", torn);
    TPortalProcesso reiniciado{"chave-certa", pasta};
    ASSERT_TRUE(UploadJSON(reiniciado.Url() + ROTA_DESCARTES_ERP,
                           EnvelopeLote("chave-certa", {TJsonObjeto().Texto("chave", "k1").Json()})));
    EXPECT_EQ(LerArquivo(pasta + "/lotes/descartes-erp.jsonl"), torn + "\n{\"rows\":[{\"chave\":\"k1\"}]}\n");
    EXPECT_EQ(reiniciado.LinhasDeLote(ROTA_DESCARTES_ERP, "chave"), std::vector<std::string>{"k1"});
}
