#include <gtest/gtest.h>
#include <filesystem>
#include <thread>
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "platform/Protecao.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;

namespace {
const char* INI_WINDOWS =
    "; gerado a mao\r\n"
    "[Data]\r\n"
    "NFENFCE_UPLOAD_XML_1 = \"C:\\XML\\NFe\" \r\n"
    "cte_upload_xml='C:\\XML\\CTe'\r\n"
    "mdfe_upload_xml=\"meio aspas\r\n"
    "\r\n"
    "[WebService]\r\n"
    "url=  https://portal.example.com.br/  \r\n"
    "linha que nao entendo\r\n"
    "[config]\r\n"
    "reenviar_tudo=$1\r\n";
}

TEST(Perfil, ReadsAWindowsStyleFileAsTheProfileFunctionsDo) {
    TAmbienteTeste amb;
    GravarArquivo(amb.ini, INI_WINDOWS);
    struct { const char *secao, *chave, *esperado; } casos[] = {
        {"DATA", "nfenfce_upload_xml_1", "C:\\XML\\NFe"},
        {"data", "CTE_UPLOAD_XML", "C:\\XML\\CTe"},
        {"DATA", "mdfe_upload_xml", "\"meio aspas"},
        {"WEBSERVICE", "Url", "https://portal.example.com.br/"},
        {"WEBSERVICE", "Key", "<padrao>"},
        {"NADA", "Url", "<padrao>"},
        {"config", "reenviar_tudo", "$1"},
    };
    for (auto& c : casos) EXPECT_EQ(LerPerfil(amb.ini, c.secao, c.chave, "<padrao>"), c.esperado) << c.chave;
    EXPECT_EQ(LerPerfilInteiro(amb.ini, "config", "reenviar_tudo", 0), 1);
    EXPECT_EQ(LerPerfil(amb.Caminho("nao-existe.ini"), "A", "b", "d"), "d");
}

TEST(Perfil, WriteReplacesOnlyTheKeyLineAndAddsKeysAndSectionsAtTheirEnds) {
    TAmbienteTeste amb;
    GravarArquivo(amb.ini, INI_WINDOWS);
    GravarPerfil(amb.ini, "WEBSERVICE", "Url", "http://novo/");
    std::string esperado = INI_WINDOWS;
    esperado.replace(esperado.find("url=  https://portal.example.com.br/  "),
                     std::string("url=  https://portal.example.com.br/  ").size(), "Url=http://novo/");
    EXPECT_EQ(LerArquivo(amb.ini), esperado);

    GravarPerfil(amb.ini, "data", "nova_chave", "v");
    GravarPerfil(amb.ini, "BANCO", "DRIVERID", "SQLite");
    std::string txt = LerArquivo(amb.ini);
    EXPECT_NE(txt.find("mdfe_upload_xml=\"meio aspas\r\nnova_chave=v\r\n\r\n[WebService]"), std::string::npos) << txt;
    const std::string fim = "reenviar_tudo=$1\r\n[BANCO]\r\nDRIVERID=SQLite\r\n";
    EXPECT_EQ(txt.substr(txt.size() - fim.size()), fim);
    EXPECT_NE(txt.find("; gerado a mao\r\n"), std::string::npos);
    EXPECT_NE(txt.find("linha que nao entendo\r\n"), std::string::npos);
}

TEST(Perfil, MissingFileIsCreatedInUtf8WithoutMark) {
    TAmbienteTeste amb;
    GravarPerfil(amb.ini, "DATA", "nfse_upload_xml", "C:\\Notas Serviço");
    EXPECT_EQ(LerArquivo(amb.ini), "[DATA]\r\nnfse_upload_xml=C:\\Notas Serviço\r\n");
}

TEST(Perfil, Utf16LeFilesAreReadAndWrittenBackInUtf16Le) {
    TAmbienteTeste amb;
    std::string corpo = "[DATA]\r\nnfse_upload_xml=C:\\Serviço\r\n[WEBSERVICE]\r\nKey=abc\r\n";
    GravarArquivo(amb.ini, "\xFF\xFE" + Utf8ParaUtf16Le(corpo));
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml", ""), "C:\\Serviço");
    GravarPerfil(amb.ini, "WEBSERVICE", "Key", "ção");
    std::string bytes = LerArquivo(amb.ini);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(Utf16LeParaUtf8(bytes.substr(2)), "[DATA]\r\nnfse_upload_xml=C:\\Serviço\r\n[WEBSERVICE]\r\nKey=ção\r\n");
}

TEST(Perfil, Windows1252FileStaysInItsCodePage) {
    TAmbienteTeste amb;
    GravarArquivo(amb.ini, "[DATA]\r\nnfse_upload_xml=C:\\Servi\xE7o\r\n");
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml", ""), "C:\\Serviço");
    GravarPerfil(amb.ini, "DATA", "cte_upload_xml", "Inutilização");
    EXPECT_EQ(LerArquivo(amb.ini), "[DATA]\r\nnfse_upload_xml=C:\\Servi\xE7o\r\ncte_upload_xml=Inutiliza\xE7\xE3o\r\n");
}

// Found by fuzzing the writer: once the only bytes that made a Windows-1252 file invalid
// UTF-8 were overwritten, the rest of the file was valid UTF-8, and the next read decoded
// every other non-ASCII value differently.
TEST(Perfil, AWriteNeverChangesHowTheRestOfTheFileReads) {
    TAmbienteTeste amb;
    struct Caso { const char* nome; std::string arquivo; const char* secao; std::string valor; };
    const Caso casos[] = {
        {"mesma secao", "[a]\r\nk=\xFF\r\nm=\xC3\xA9\r\n", "a", "\xC3\x83\xC2\xA9"},
        {"outra secao", "[b]\r\nm=\xC3\xA7\xC3\xA3o\r\n[a]\r\nk=P\xE3o\r\n", "b",
         "\xC3\x83\xC2\xA7\xC3\x83\xC2\xA3o"},
    };
    for (const auto& c : casos) {
        GravarArquivo(amb.ini, c.arquivo);
        ASSERT_EQ(LerPerfil(amb.ini, c.secao, "m", "?"), c.valor) << c.nome;
        GravarPerfil(amb.ini, "a", "k", "x");
        EXPECT_EQ(LerPerfil(amb.ini, "a", "k", "?"), "x") << c.nome;
        EXPECT_EQ(LerPerfil(amb.ini, c.secao, "m", "?"), c.valor) << c.nome;
    }
}

TEST(Perfil, ValuesAreCutAt2047Characters) {
    TAmbienteTeste amb;
    std::string longo;
    for (int i = 0; i < 3000; ++i) longo += "ç";
    GravarPerfil(amb.ini, "DATA", "x", longo);
    std::string lido = LerPerfil(amb.ini, "DATA", "x", "");
    EXPECT_EQ(Utf8ParaCodigos(lido).size(), 2047u);
}

TEST(Perfil, IntegersAndBooleansAsTheRunTimeLibraryReadsThem) {
    struct { const char* texto; bool ok; long long valor; } casos[] = {
        {"1", true, 1}, {"0x1", true, 1}, {"$1F", true, 31}, {"-5", true, -5}, {"+7", true, 7},
        {"0X10", true, 16}, {"abc", false, 0}, {"", false, 0}, {"1.0", false, 0}, {"0x", false, 0},
        {"99999999999", false, 0}, {"$FFFFFFFF", true, -1},
    };
    for (auto& c : casos) {
        long long v = 0;
        EXPECT_EQ(TextoParaInteiro(c.texto, v), c.ok) << c.texto;
        if (c.ok) { EXPECT_EQ(v, c.valor) << c.texto; }
    }
    TAmbienteTeste amb;
    GravarArquivo(amb.ini, "[config]\r\ninciarwindows=sim\r\nb=2\r\nc=0\r\n");
    EXPECT_FALSE(LerPerfilBool(amb.ini, "config", "inciarwindows", false));
    EXPECT_TRUE(LerPerfilBool(amb.ini, "config", "b", false));
    EXPECT_FALSE(LerPerfilBool(amb.ini, "config", "c", true));
    EXPECT_TRUE(LerPerfilBool(amb.ini, "config", "ausente", true));
}

TEST(Perfil, CredentialsReadInPlainOrProtectedForm) {
    TAmbienteTeste amb;
    GravarPerfil(amb.ini, "WEBSERVICE", "Key", ProtegerTexto("segredo-1"));
    GravarPerfil(amb.ini, "BANCO_ERP", "PASSWORD", "masterkey");
    EXPECT_EQ(LerPerfilCredencial(amb.ini, "WEBSERVICE", "Key", ""), "segredo-1");
    EXPECT_EQ(LerPerfilCredencial(amb.ini, "BANCO_ERP", "PASSWORD", "x"), "masterkey");
    EXPECT_EQ(LerPerfilCredencial(amb.ini, "BANCO", "PASSWORD", "padrao"), "padrao");
    EXPECT_EQ(LerArquivo(amb.ini).find("segredo-1"), std::string::npos);
}

TEST(Perfil, RefusedWriteNamesTheFileAndLeavesItWhole) {
    TAmbienteTeste amb;
    GravarArquivo(amb.ini, "[DATA]\r\na=1\r\n");
    // A line break in a value would write a key of its own.
    EXPECT_THROW(GravarPerfil(amb.ini, "DATA", "a", "x\r\n[BANCO]\r\nDATABASE=/tmp/outro.db"), EErro);
    EXPECT_EQ(LerArquivo(amb.ini), "[DATA]\r\na=1\r\n");
    // A folder that does not exist: the error names the file.
    try {
        GravarPerfil(amb.Caminho("sem-pasta/v.ini"), "DATA", "a", "1");
        FAIL() << "deveria falhar";
    } catch (const EErro& e) {
        EXPECT_NE(std::string(e.what()).find(amb.Caminho("sem-pasta/v.ini")), std::string::npos);
    }
    // No temporary file is left behind.
    for (auto& e : fs::directory_iterator(amb.dir))
        EXPECT_EQ(e.path().filename().string().find(".gravando"), std::string::npos);
}

TEST(Perfil, ConcurrentWritersAndReadersNeverSeeAHalfFile) {
    TAmbienteTeste amb;
    GravarPerfil(amb.ini, "DATA", "fixa", "sempre");
    std::vector<std::thread> ts;
    std::atomic<int> faltas{0};
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                GravarPerfil(amb.ini, "DATA", "k" + std::to_string(t), std::to_string(i));
                if (LerPerfil(amb.ini, "DATA", "fixa", "") != "sempre") ++faltas;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(faltas.load(), 0);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(LerPerfil(amb.ini, "DATA", "k" + std::to_string(t), ""), "99");
}
