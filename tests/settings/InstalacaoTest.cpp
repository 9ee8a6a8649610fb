// What an installer writes through the agent: the portal URL and the accountant key,
// checked before anything is written, the key only in protected form.
#include <gtest/gtest.h>
#include <filesystem>
#include "platform/Protecao.h"
#include "settings/Instalacao.h"
#include "settings/Perfil.h"
#include "support/Ambiente.h"

namespace {

struct TCaso {
    const char* url;
    const char* chave;
    TResultadoInstalacao resultado;
    const char* urlNoArquivo;    // after the call, over a file holding the old values
    const char* chaveNoArquivo;  // as read back (protected values opened)
};

}  // namespace

TEST(Instalacao, WritesOnlyWhatPassesTheChecks) {
    // A key whose protected form still fits a settings value, and one whose form would be cut.
    const std::string longa(1000, 'k'), longaDemais(2000, 'k');
    const TCaso casos[] = {
        {" https://p.exemplo ", " k-123 ", TResultadoInstalacao::Gravado, "https://p.exemplo/", "k-123"},
        {"", "", TResultadoInstalacao::Gravado, "https://velha.exemplo/", "velha"},  // an upgrade keeps both
        {"https://p.exemplo/", "", TResultadoInstalacao::Gravado, "https://p.exemplo/", "velha"},
        {"", "k-9", TResultadoInstalacao::Gravado, "https://velha.exemplo/", "k-9"},
        {"p.exemplo", "k-1", TResultadoInstalacao::UrlRecusada, "https://velha.exemplo/", "velha"},
        {"https://p.exemplo/", "k 1", TResultadoInstalacao::ChaveRecusada, "https://velha.exemplo/", "velha"},
        {"https://p.exemplo/", "k\t1", TResultadoInstalacao::ChaveRecusada, "https://velha.exemplo/", "velha"},
        {"https://p.exemplo/", longa.c_str(), TResultadoInstalacao::Gravado, "https://p.exemplo/", longa.c_str()},
        {"https://p.exemplo/", longaDemais.c_str(), TResultadoInstalacao::ChaveLonga, "https://velha.exemplo/", "velha"},
    };
    for (const TCaso& c : casos) {
        TAmbienteTeste amb;
        amb.Config("WEBSERVICE", "Url", "https://velha.exemplo/");
        amb.Config("WEBSERVICE", "Key", ProtegerTexto("velha"));
        amb.Config("DATA", "cte_upload_xml", "/xml/cte");
        EXPECT_EQ(GravaDadosInstalacao(amb.ini, c.url, c.chave), c.resultado) << c.url << " | " << c.chave;
        EXPECT_EQ(LerPerfil(amb.ini, "WEBSERVICE", "Url", ""), c.urlNoArquivo) << c.url << " | " << c.chave;
        EXPECT_EQ(LerPerfilCredencial(amb.ini, "WEBSERVICE", "Key", ""), c.chaveNoArquivo) << c.url << " | " << c.chave;
        EXPECT_EQ(LerPerfil(amb.ini, "DATA", "cte_upload_xml", ""), "/xml/cte") << "other settings stay";
    }
}

TEST(Instalacao, TheKeyIsNeverPlainInTheFile) {
    TAmbienteTeste amb;
    ASSERT_EQ(GravaDadosInstalacao(amb.ini, "https://p.exemplo/", "segredo-do-contador"), TResultadoInstalacao::Gravado);
    const std::string texto = LerArquivo(amb.ini);
    EXPECT_EQ(texto.find("segredo-do-contador"), std::string::npos) << texto;
    EXPECT_TRUE(TextoProtegido(LerPerfil(amb.ini, "WEBSERVICE", "Key", "")));
    EXPECT_EQ(LerPerfilCredencial(amb.ini, "WEBSERVICE", "Key", ""), "segredo-do-contador");
}

TEST(Instalacao, WithoutAFileMakesTheFile) {
    TAmbienteTeste amb;
    ASSERT_FALSE(std::filesystem::exists(amb.ini));
    ASSERT_EQ(GravaDadosInstalacao(amb.ini, "https://p.exemplo", "k"), TResultadoInstalacao::Gravado);
    EXPECT_EQ(LerPerfil(amb.ini, "WEBSERVICE", "Url", ""), "https://p.exemplo/");
}
