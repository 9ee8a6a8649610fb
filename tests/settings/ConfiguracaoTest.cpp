#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "platform/Sistema.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "support/Ambiente.h"

TEST(ValidaUrl, AcceptsAndNormalisesAsDocumented) {
    struct { const char* entrada; bool ok; const char* saida; } casos[] = {
        {"https://portal.example.com.br", true, "https://portal.example.com.br/"},
        {"HTTPS://Portal.Example.com/", true, "HTTPS://Portal.Example.com/"},
        {"  http://h:8080/api \t\r\n", true, "http://h:8080/api/"},
        {"http://h/caminho com espaco", true, "http://h/caminho com espaco/"},
        {"https://", false, nullptr},
        {"http://host com espaco/", false, nullptr},
        {"ftp://h/", false, nullptr},
        {"portal.example.com", false, nullptr},
        {"", false, nullptr},
        {"http:///x", false, nullptr},
    };
    for (auto& c : casos) {
        std::string s;
        EXPECT_EQ(ValidaUrl(c.entrada, s), c.ok) << c.entrada;
        if (c.ok) { EXPECT_EQ(s, c.saida); }
    }
}

// Plain http:// is flagged only when it leaves this computer.
TEST(UrlSemProtecao, PlainHttpToAnotherComputerOnlyLoopbackStaysQuiet) {
    struct { const char* url; bool semProtecao; } casos[] = {
        {"http://portal.exemplo/", true},
        {"  HTTP://Portal.Exemplo:8080/api/ ", true},
        {"http://10.0.0.5/", true},
        {"http://127.0.0.1.exemplo/", true},
        {"http://128.0.0.1/", true},
        {"http://localhost.exemplo/", true},
        {"http://user@portal.exemplo/", true},
        {"http://[2001:db8::1]:80/", true},
        {"http://127.0.0.1/", false},
        {"http://127.9.8.7:8080/x/", false},
        {"http://LOCALHOST:80/", false},
        {"http://localhost./", false},
        {"http://[::1]:8080/", false},
        {"http://u:p@127.0.0.1/", false},
        {"https://portal.exemplo/", false},
        {"HTTPS://10.0.0.5/", false},
        {"", false},
        {"ftp://portal.exemplo/", false},
    };
    for (auto& c : casos) EXPECT_EQ(UrlSemProtecao(c.url), c.semProtecao) << c.url;
}

TEST(Configuracao, SettingsFileIsTheExecutablePathWithIni) {
    TAmbienteTeste amb;
    EXPECT_EQ(ArquivoConfiguracao(), amb.ini);
    DefinirCaminhoExecutavel(amb.dir + "/agente.exe");
    EXPECT_EQ(ArquivoConfiguracao(), amb.dir + "/agente.ini");
    DefinirCaminhoExecutavel(amb.dir + "/.oculto");
    EXPECT_EQ(ArquivoConfiguracao(), amb.dir + "/.oculto.ini");
}

TEST(Configuracao, LocalStoreSettingsAndTheRelativePathRule) {
    struct { const char* ini; TBancoLocal esperado; } casos[] = {
        {"", {"SQLite", "", "", "@/vendrill.db", "", ""}},
        {"[BANCO]\nDRIVERID=SQLite\nDATABASE=dados.db\nSERVER=s\nPORT=1\nUSER=u\nPASSWORD=p\n",
         {"SQLite", "s", "1", "@/dados.db", "u", "p"}},
        {"[BANCO]\nDRIVERID=SQLite\nDATABASE=/var/lib/x.db\n", {"SQLite", "", "", "/var/lib/x.db", "", ""}},
        {"[BANCO]\nDATABASE=C:\\dados\\x.db\n", {"", "", "", "C:\\dados\\x.db", "", ""}},
        {"[BANCO]\nDATABASE=\\\\servidor\\x.db\n", {"", "", "", "\\\\servidor\\x.db", "", ""}},
        {"[BANCO]\nDRIVERID=\nDATABASE=\n", {"", "", "", "", "", ""}},
        {"[BANCO]\nDRIVERID=SQLite\n", {"SQLite", "", "", "", "", ""}},
    };
    for (auto& c : casos) {
        TAmbienteTeste amb;
        GravarArquivo(amb.ini, c.ini);
        LerBancoLocal();
        std::string db = c.esperado.Database;
        if (db.rfind("@", 0) == 0) db = amb.dir + db.substr(1);
        EXPECT_EQ(BancoLocal.DriverID, c.esperado.DriverID) << c.ini;
        EXPECT_EQ(BancoLocal.Database, db) << c.ini;
        EXPECT_EQ(BancoLocal.Server, c.esperado.Server);
        EXPECT_EQ(BancoLocal.Port, c.esperado.Port);
        EXPECT_EQ(BancoLocal.User, c.esperado.User);
        EXPECT_EQ(BancoLocal.Password, c.esperado.Password);
    }
}

TEST(Configuracao, ErpSettingsWithTheirDefaults) {
    TAmbienteTeste amb;
    LerBancoERP();
    EXPECT_EQ(BancoERP.Server, "localhost");
    EXPECT_EQ(BancoERP.Port, "3050");
    EXPECT_EQ(BancoERP.Database, "");
    EXPECT_EQ(BancoERP.User, "SYSDBA");
    EXPECT_EQ(BancoERP.Password, SenhaPadraoERP());
    GravarArquivo(amb.ini, "[BANCO_ERP]\nSERVER= erp \nDATABASE=  \nPASSWORD=outra\n");
    LerBancoERP();
    EXPECT_EQ(BancoERP.Server, "erp");
    EXPECT_EQ(BancoERP.Database, "");
    EXPECT_EQ(BancoERP.Password, "outra");
}

TEST(Configuracao, FolderTableHoldsSeventeenKeysInCycleOrder) {
    EXPECT_STREQ(PASTAS_CONFIG[0].chave, "nfenfce_upload_xml_1");
    EXPECT_STREQ(PASTAS_CONFIG[16].chave, "status_upload_xml");
    EXPECT_EQ(PASTAS_CONFIG[16].tipo, 10);
    // Every window key appears once in the table.
    for (const char* k : ORDEM_CHAVES_JANELA) {
        int n = 0;
        for (const TPastaConfig& p : PASTAS_CONFIG) n += std::string(p.chave) == k;
        EXPECT_EQ(n, 1) << k;
    }
    EXPECT_STREQ(ORDEM_CHAVES_JANELA[13], "events_upload_mdfe_xml");
}

// The window's thread sets the portal values while a cycle reads them: every read gives a
// value that was set, whole. The values are long enough to live outside the string's own
// buffer, so a copy without the lock would tear or read freed memory (and the thread
// sanitizer build reports the race).
TEST(Configuracao, PortalValuesAreSharedUnderOneLock) {
    const std::string urls[] = {"http://a/" + std::string(200, 'a') + "/", "http://b/" + std::string(300, 'b') + "/"};
    const std::string chaves[] = {std::string(100, 'k'), std::string(500, 'K')};
    SetUrlPortal(urls[0]);
    SetChavePortal(chaves[0]);
    std::atomic<bool> fim{false};
    std::atomic<int> rasgados{0};
    std::vector<std::thread> leitores;
    for (int t = 0; t < 3; ++t)
        leitores.emplace_back([&] {
            while (!fim) {
                const std::string u = GetUrlPortal(), c = GetChavePortal();
                if ((u != urls[0] && u != urls[1]) || (c != chaves[0] && c != chaves[1])) ++rasgados;
            }
        });
    for (int i = 0; i < 20000; ++i) {
        SetUrlPortal(urls[i % 2]);
        SetChavePortal(chaves[(i / 2) % 2]);
    }
    fim = true;
    for (std::thread& t : leitores) t.join();
    EXPECT_EQ(rasgados, 0);
    EXPECT_EQ(GetUrlPortal(), urls[1]);
    EXPECT_EQ(GetChavePortal(), chaves[1]);
}

TEST(Configuracao, SimultaneousUploadsWithDefaultAndBounds) {
    TAmbienteTeste amb;
    EXPECT_EQ(LerUploadsSimultaneos(amb.ini), 4);  // no file
    struct { const char* valor; int esperado; } casos[] = {
        {"1", 1}, {"4", 4}, {"8", 8}, {" 2 ", 2}, {"$a", 10},
        {"0", 1}, {"-3", 1}, {"17", 16}, {"99999999999999999999", 4},
        {"", 4}, {"quatro", 4}, {"2.5", 4},
    };
    for (const auto& c : casos) {
        amb.Config("config", "uploads_simultaneos", c.valor);
        EXPECT_EQ(LerUploadsSimultaneos(amb.ini), c.esperado) << "[" << c.valor << "]";
    }
}
