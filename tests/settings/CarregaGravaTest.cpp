// The settings form's load and save, on real settings files, without a window.
#include <gtest/gtest.h>
#include <filesystem>
#include "platform/Erro.h"
#include "platform/Protecao.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "settings/InciarComWindows.h"
#include "settings/Perfil.h"
#include "support/Ambiente.h"
#include "support/MensagensGravacao.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

namespace {

using namespace MensagensGravacao;

// Counted as exact text in the day's log, so a change of one character in the message the load
// writes makes the count 0.
const std::string LINHA_MIGRACAO =
    "INFO-Class: TForm1.carregaConfiguracao-mensagem: CONFIGURACAO MIGRADA: as pastas da NFS-e estavam num "
    "campo unico e foram separadas em nfse_upload_xml (Enviadas) e nfse_upload_xml_2 (Canceladas) no .ini.";


// Fills the form with a different folder per key, such as "/pastas/nfse_upload_xml", so that two
// swapped fields show up. It relies on pastas and ORDEM_CHAVES_JANELA having the same order and
// length. The start option keeps the default of the type, and the tests that expect "0" in the
// file depend on that being false.
TCamposConfiguracao CamposCom(const std::string& url, const std::string& chave) {
    TCamposConfiguracao c;
    for (size_t i = 0; i < c.pastas.size(); ++i) c.pastas[i] = std::string("/pastas/") + ORDEM_CHAVES_JANELA[i];
    c.url = url;
    c.chave = chave;
    return c;
}

}  // namespace

TEST(CarregaConfiguracao, WithoutAFileGivesEmptyFieldsAndEmptyPortalValues) {
    TAmbienteTeste amb;
    // The portal values live outside the fields, so they are filled with old text first. The load
    // has to clear them even when there is no file to read.
    SetUrlPortal("antiga");
    SetChavePortal("antiga");
    TCamposConfiguracao c;
    // The fields start dirty for the same reason: a load that merely skipped missing keys would
    // leave "x" and true behind.
    c.url = "x";
    c.iniciarWindows = true;
    CarregaConfiguracao(amb.ini, c);
    for (const auto& p : c.pastas) EXPECT_EQ(p, "");
    EXPECT_EQ(c.url, "");
    EXPECT_EQ(c.chave, "");
    EXPECT_FALSE(c.iniciarWindows);
    EXPECT_EQ(GetUrlPortal(), "");
    EXPECT_EQ(GetChavePortal(), "");
    EXPECT_FALSE(fs::exists(amb.ini)) << "a load without a split writes nothing";
}

TEST(CarregaConfiguracao, EachFieldGetsItsOwnKey) {
    TAmbienteTeste amb;
    // The ";/b" also checks that a list of folders comes back whole. The NFS-e list is not split
    // here, because nfse_upload_xml_2 has a value too.
    for (const char* k : ORDEM_CHAVES_JANELA) amb.Config("DATA", k, std::string("/srv/") + k + ";/b");
    amb.Config("WEBSERVICE", "Url", "http://portal.exemplo");  // not normalised by the load
    // The blanks are put in before the text is protected, so the trimming that the profile reader
    // does around a stored value cannot be what removes them.
    amb.Config("WEBSERVICE", "Key", ProtegerTexto("  k-123  "));
    amb.Config("config", "inciarwindows", "1");
    TCamposConfiguracao c;
    CarregaConfiguracao(amb.ini, c);
    for (const char* k : ORDEM_CHAVES_JANELA) EXPECT_EQ(c.Pasta(k), std::string("/srv/") + k + ";/b") << k;
    EXPECT_EQ(c.url, "http://portal.exemplo");
    EXPECT_EQ(GetUrlPortal(), "http://portal.exemplo");
    EXPECT_EQ(c.chave, "k-123");
    EXPECT_EQ(GetChavePortal(), "k-123");
    EXPECT_TRUE(c.iniciarWindows);
    EXPECT_EQ(RegistroDeInicioSessao(), "") << "the load never registers the agent";
}

TEST(CarregaConfiguracao, StartOptionWithNonNumericTextIsFalse) {
    struct Caso { const char* valor; bool esperado; };
    // Text that is not a number, and empty text, count as zero. A number other than zero turns the
    // option on, as the "2" shows.
    for (Caso caso : {Caso{"abc", false}, Caso{"0", false}, Caso{"1", true}, Caso{"2", true}, Caso{"", false}}) {
        TAmbienteTeste amb;
        amb.Config("config", "inciarwindows", caso.valor);
        TCamposConfiguracao c;
        CarregaConfiguracao(amb.ini, c);
        EXPECT_EQ(c.iniciarWindows, caso.esperado) << caso.valor;
    }
}

// The split happens when the first key holds a ";" and the second is blank. The cut is at the
// first ";" and both sides are trimmed: "/a;/b;/c" gives "/a" and "/b;/c". Since "/b;/c" then
// fills the second key, the condition no longer holds at the next load.
TEST(CarregaConfiguracao, SplitsTheNfseFoldersOnlyOnce) {
    struct Caso {
        const char* enviadas;
        const char* canceladas;
        const char* esperadaEnviadas;
        const char* esperadaCanceladas;
        bool migra;
    };
    // "/a;" also migrates, leaving "/a" and nothing; with the ";" gone it cannot migrate twice. A
    // second key that already holds "/x" blocks the split, and "/a" has nothing to cut.
    const Caso casos[] = {
        {"/a;/b;/c", "", "/a", "/b;/c", true},
        {"  /a ; /b  ", "   ", "/a", "/b", true},
        {"/a;", "", "/a", "", true},
        {"/a;/b", "/x", "/a;/b", "/x", false},
        {"/a", "", "/a", "", false},
    };
    for (const Caso& caso : casos) {
        TAmbienteTeste amb;
        amb.Config("DATA", "nfse_upload_xml", caso.enviadas);
        amb.Config("DATA", "nfse_upload_xml_2", caso.canceladas);
        TCamposConfiguracao c;
        CarregaConfiguracao(amb.ini, c);
        EXPECT_EQ(c.Pasta("nfse_upload_xml"), caso.esperadaEnviadas) << caso.enviadas;
        EXPECT_EQ(c.Pasta("nfse_upload_xml_2"), caso.esperadaCanceladas) << caso.enviadas;
        EXPECT_EQ(Contar(amb.LogDoDia(), LINHA_MIGRACAO), caso.migra ? 1 : 0) << caso.enviadas;
        // The fields alone would not show that the split was saved, so the file is read back. The
        // "?" default tells a missing key from one stored empty.
        if (caso.migra) {
            EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml", "?"), caso.esperadaEnviadas);
            EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml_2", "?"), caso.esperadaCanceladas);
        }
        // The next start finds the split done (or not needed) and changes nothing.
        const std::string antes = LerArquivo(amb.ini);
        // A fresh set of fields stands for the next start of the program.
        TCamposConfiguracao d;
        CarregaConfiguracao(amb.ini, d);
        EXPECT_EQ(d.pastas, c.pastas);
        EXPECT_EQ(LerArquivo(amb.ini), antes);
        // The log still holds the line of the first load, so a migrated case must stay at 1; a
        // second split would make it 2.
        EXPECT_EQ(Contar(amb.LogDoDia(), LINHA_MIGRACAO), caso.migra ? 1 : 0);
    }
}

// Shows the order inside the load: folders are read and split in memory, the split is written, and
// then come the URL, the key and the option. An error in the write leaves the fields half filled.
TEST(CarregaConfiguracao, SplitThatCannotWriteStopsTheLoad) {
    TAmbienteTeste amb;
    amb.Config("DATA", "nfse_upload_xml", "/a;/b");
    amb.Config("WEBSERVICE", "Url", "https://p.exemplo/");
    amb.Config("WEBSERVICE", "Key", "k1");
    amb.Config("config", "inciarwindows", "1");
    TCamposConfiguracao c;
    {
        // The inner block limits the write refusal to the load. Its end comes before the checks
        // and before amb is destroyed.
        TSemEscrita trava(amb.dir);
        try {
            CarregaConfiguracao(amb.ini, c);
            // Reached when nothing was thrown. An exception of another type is not caught below
            // and fails the test as well.
            ADD_FAILURE() << "the refused write must raise";
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find(amb.ini), std::string::npos) << e.what();
        }
    }
    // The split is already in the fields, while the file keeps "/a;/b" as checked at the end, so a
    // later load can try again.
    EXPECT_EQ(c.Pasta("nfse_upload_xml"), "/a");
    EXPECT_EQ(c.Pasta("nfse_upload_xml_2"), "/b");
    EXPECT_EQ(c.url, "") << "URL, key and option are not loaded after the failed write";
    EXPECT_EQ(c.chave, "");
    EXPECT_FALSE(c.iniciarWindows);
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml", ""), "/a;/b");
}

TEST(GravaConfiguracao, FirstSaveMakesTheThreeSectionsInOrder) {
    TAmbienteTeste amb;
    // The URL gains its closing "/" and keeps the capitals of the host. The key loses the blanks
    // around it before it is protected.
    TCamposConfiguracao c = CamposCom("https://Portal.Exemplo.com.br", "  chave-1  ");
    c.iniciarWindows = false;
    TResultadoGravacao r = GravaConfiguracao(amb.ini, c);
    EXPECT_EQ(r.mensagem, MSG_OK);
    EXPECT_EQ(r.foco, TFocoGravacao::Nenhum);
    EXPECT_EQ(r.url, "https://Portal.Exemplo.com.br/");

    const std::string texto = LerArquivo(amb.ini);
    // Each key was added at the end of its section in the order written: the sixteen folders
    // in load order, then the URL and the key, then the option.
    long anterior = -1;
    // Looks for the first occurrence in the whole file and requires it to lie after the previous
    // one; the start at -1 lets "[DATA]" sit at position 0. ASSERT_NE returns from the lambda
    // alone, so after a missing text the test goes on with the old position.
    auto depois = [&](const std::string& trecho) {
        size_t p = texto.find(trecho);
        ASSERT_NE(p, std::string::npos) << trecho;
        EXPECT_GT(long(p), anterior) << trecho << " out of order";
        anterior = long(p);
    };
    depois("[DATA]");
    // The "=" belongs to the search: without it, "nfse_upload_xml" would also match the line of
    // "nfse_upload_xml_2".
    for (const char* k : ORDEM_CHAVES_JANELA) depois(std::string(k) + "=/pastas/" + k);
    depois("[WEBSERVICE]");
    depois("Url=https://Portal.Exemplo.com.br/");
    depois("Key=");
    depois("[config]");
    depois("inciarwindows=0");

    const std::string guardada = LerPerfil(amb.ini, "WEBSERVICE", "Key", "");
    EXPECT_TRUE(TextoProtegido(guardada)) << "the key is never stored in plain text";
    // Searches the whole file, so a plain copy outside the Key line would be found too.
    EXPECT_EQ(texto.find("chave-1"), std::string::npos);
    EXPECT_EQ(DesprotegerTexto(guardada), "chave-1");
    EXPECT_EQ(GetChavePortal(), "chave-1");
    EXPECT_EQ(texto.find("\xEF\xBB\xBF"), std::string::npos) << "no byte-order mark";
}

// The URL and the key are judged apart: the accepted one is written even when the other is
// refused, and the refused one leaves its old value in the file. The focus goes to the refused
// field, and to the URL when both are. An empty value is not a refusal, but an empty key has its
// own message.
TEST(GravaConfiguracao, MessagesFocusAndStoredValues) {
    struct Caso {
        const char* nome;
        std::string url, chave;
        std::string mensagem;
        TFocoGravacao foco;
        std::string urlNoCampo;     // the URL field afterwards
        std::string urlGuardada;    // [WEBSERVICE] Url afterwards (the old one was "https://antiga.exemplo/")
        std::string chaveGuardada;  // the key afterwards, unprotected (the old one was "antiga")
    };
    const std::string velhaUrl = "https://antiga.exemplo/";
    const Caso casos[] = {
        {"tudo certo", "https://portal.exemplo/api", "k9", MSG_OK, TFocoGravacao::Nenhum,
         "https://portal.exemplo/api/", "https://portal.exemplo/api/", "k9"},
        {"http para outro computador", "http://portal.exemplo/api", "k9", MSG_OK + PARAGRAFO_HTTP,
         TFocoGravacao::Nenhum, "http://portal.exemplo/api/", "http://portal.exemplo/api/", "k9"},
        {"http para este computador", "http://127.0.0.1:8080/", "k9", MSG_OK, TFocoGravacao::Nenhum,
         "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "k9"},
        {"http, chave vazia", "HTTP://10.0.0.5/", "", MSG_CHAVE_VAZIA + PARAGRAFO_HTTP, TFocoGravacao::Nenhum,
         "HTTP://10.0.0.5/", "HTTP://10.0.0.5/", ""},
        {"http, chave recusada", "http://portal.exemplo", "a b", MSG_QUEIXA + PARAGRAFO_CHAVE + PARAGRAFO_HTTP,
         TFocoGravacao::Chave, "http://portal.exemplo/", "http://portal.exemplo/", "antiga"},
        {"http recusada: o aviso so vale para a URL gravada", "http://p exemplo/", "k9", MSG_QUEIXA + PARAGRAFO_URL,
         TFocoGravacao::Url, "http://p exemplo/", velhaUrl, "k9"},
        {"url vazia aceita", "   ", "k9", MSG_OK, TFocoGravacao::Nenhum, "", "", "k9"},
        {"chave vazia", "https://p.exemplo/", "  ", MSG_CHAVE_VAZIA, TFocoGravacao::Nenhum, "https://p.exemplo/",
         "https://p.exemplo/", ""},
        {"url recusada", "ftp://p.exemplo/", "k9", MSG_QUEIXA + PARAGRAFO_URL, TFocoGravacao::Url,
         "ftp://p.exemplo/", velhaUrl, "k9"},
        {"host com espaco", " https://p exemplo/ ", "k9", MSG_QUEIXA + PARAGRAFO_URL, TFocoGravacao::Url,
         " https://p exemplo/ ", velhaUrl, "k9"},
        {"chave com espaco", "https://p.exemplo", "abc def", MSG_QUEIXA + PARAGRAFO_CHAVE, TFocoGravacao::Chave,
         "https://p.exemplo/", "https://p.exemplo/", "antiga"},
        {"chave com tab", "https://p.exemplo", "abc\tdef", MSG_QUEIXA + PARAGRAFO_CHAVE, TFocoGravacao::Chave,
         "https://p.exemplo/", "https://p.exemplo/", "antiga"},
        {"as duas recusadas", "https://", "a b", MSG_QUEIXA + PARAGRAFO_URL + PARAGRAFO_CHAVE, TFocoGravacao::Url,
         "https://", velhaUrl, "antiga"},
    };
    for (const Caso& caso : casos) {
        TAmbienteTeste amb;
        amb.Config("WEBSERVICE", "Url", velhaUrl);
        amb.Config("WEBSERVICE", "Key", ProtegerTexto("antiga"));
        // The key in memory outlasts a case, so it is set to match the file. Otherwise a refused
        // key would be compared with what the previous case left.
        SetChavePortal("antiga");
        TResultadoGravacao r = GravaConfiguracao(amb.ini, CamposCom(caso.url, caso.chave));
        EXPECT_EQ(r.mensagem, caso.mensagem) << caso.nome;
        EXPECT_EQ(r.foco, caso.foco) << caso.nome;
        // A refused URL returns as typed, blanks included, so the user can correct it. An accepted
        // one returns in the form that was stored.
        EXPECT_EQ(r.url, caso.urlNoCampo) << caso.nome;
        EXPECT_EQ(LerPerfil(amb.ini, "WEBSERVICE", "Url", "?"), caso.urlGuardada) << caso.nome;
        // LerPerfilCredencial gives the key unprotected, while LerPerfil gives the text as the
        // file holds it.
        EXPECT_EQ(LerPerfilCredencial(amb.ini, "WEBSERVICE", "Key", "?"), caso.chaveGuardada) << caso.nome;
        EXPECT_EQ(GetChavePortal(), caso.chaveGuardada) << caso.nome;
        // Folders and the option are written whatever happened to the URL and the key.
        for (const char* k : ORDEM_CHAVES_JANELA)
            EXPECT_EQ(LerPerfil(amb.ini, "DATA", k, "?"), std::string("/pastas/") + k) << caso.nome;
        EXPECT_EQ(LerPerfil(amb.ini, "config", "inciarwindows", "?"), "0") << caso.nome;
    }
}

// A key stored plain (by hand, by an older version) is stored protected by the next save,
// whether that save writes a new key or keeps the stored one because the new one was
// refused; the key itself does not change. A key already protected is left as it was.
TEST(GravaConfiguracao, KeyStoredPlainComesOutOfTheSaveProtected) {
    struct Caso {
        const char* nome;
        std::string guardada;  // [WEBSERVICE] Key as the file holds it
        std::string digitada;  // the key field at the save
        std::string chave;     // the key afterwards, unprotected
    };
    // The profile format drops the blanks and quotes around a value, so in the second case the key
    // to protect is antiga-simples without them. The new keys "a b" and "a\tb" are refused for the
    // blank inside, which makes the save keep and protect the stored one.
    const Caso casos[] = {
        {"nova chave recusada", "antiga-simples", "a b", "antiga-simples"},
        {"entre aspas e brancos, nova recusada", "  \"antiga-simples\"  ", "a\tb", "antiga-simples"},
        {"a mesma chave de novo", "antiga-simples", "antiga-simples", "antiga-simples"},
        {"outra chave aceita", "antiga-simples", "nova-k7", "nova-k7"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        amb.Config("WEBSERVICE", "Key", c.guardada);
        GravaConfiguracao(amb.ini, CamposCom("https://p.exemplo/", c.digitada));
        EXPECT_TRUE(TextoProtegido(LerPerfil(amb.ini, "WEBSERVICE", "Key", ""))) << LerArquivo(amb.ini);
        // Covers the whole file, so the plain key may not survive on a leftover line either.
        EXPECT_EQ(LerArquivo(amb.ini).find("antiga-simples"), std::string::npos) << LerArquivo(amb.ini);
        EXPECT_EQ(LerPerfilCredencial(amb.ini, "WEBSERVICE", "Key", "?"), c.chave);
    }

    TAmbienteTeste amb;
    const std::string protegida = ProtegerTexto("antiga");
    amb.Config("WEBSERVICE", "Key", protegida);
    // The new key is refused, so the stored one is kept. The comparison below is on the stored
    // text, because the unprotected key would be the same even after a second sealing.
    GravaConfiguracao(amb.ini, CamposCom("https://p.exemplo/", "a b"));
    EXPECT_EQ(LerPerfil(amb.ini, "WEBSERVICE", "Key", ""), protegida) << "a protected key is not sealed again";
}

#ifndef _WIN32
// A protection key the save must not use (open to others): the save stops with the reason,
// and no key reaches the file in clear, neither the new one nor the kept one rewritten.
TEST(GravaConfiguracao, RefusedProtectionKeyLeavesNoPlainKeyInTheFile) {
    // One key for each path that needs protection: "nova-k7" is accepted and has to be sealed,
    // while "a b" is refused and makes the save seal the plain key already in the file.
    for (const char* digitada : {"nova-k7", "a b"}) {
        SCOPED_TRACE(digitada);
        TAmbienteTeste amb;
        // Called for its side effect: it creates the protection key file. Without that file the
        // change of permissions on the next line would throw.
        ProtegerTexto("x");
        // fs::permissions replaces the whole mode by default. Owner read and write plus read for
        // others is 0604, the mode the error message must name.
        fs::permissions(amb.dir + "/.config-usuario/vendrill/chave-protecao",
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        amb.Config("WEBSERVICE", "Key", "antiga-simples");
        try {
            GravaConfiguracao(amb.ini, CamposCom("https://p.exemplo/", digitada));
            ADD_FAILURE() << "the save must say the key could not be protected";
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find("chave de protecao recusada"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("modo 0604"), std::string::npos) << e.what();
        }
        EXPECT_EQ(LerPerfil(amb.ini, "WEBSERVICE", "Key", "?"), "antiga-simples") << "the kept key is not lost";
        EXPECT_EQ(LerArquivo(amb.ini).find("nova-k7"), std::string::npos);
    }
}
#endif

TEST(GravaConfiguracao, FoldersGoAsTyped) {
    TAmbienteTeste amb;
    amb.Config("DATA", "cte_upload_xml", "/velha");
    TCamposConfiguracao c = CamposCom("", "k");
    // Blanks and the ";" at the end are part of what was typed. The save neither splits the list
    // nor drops the empty last item, and the text replaces the old "/velha".
    c.Pasta("cte_upload_xml") = "  /um ; /dois;  ";
    c.Pasta("mdfe_upload_xml") = "";
    GravaConfiguracao(amb.ini, c);
    // The profile format drops blanks around a value when it is read; what is between stays.
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "cte_upload_xml", "?"), "/um ; /dois;");
    // An emptied field is written as an empty value; a key missing from the file would give "?".
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "mdfe_upload_xml", "?"), "");
}

TEST(GravaConfiguracao, RefusedWriteRaisesAnErrorNamingTheFile) {
    TAmbienteTeste amb;
    // The file exists before the save, so the check after the block can show that a refused write
    // left the old folder in place.
    amb.Config("DATA", "nfenfce_upload_xml_1", "/velha");
    {
        TSemEscrita trava(amb.dir);
        try {
            GravaConfiguracao(amb.ini, CamposCom("https://p.exemplo/", "k"));
            ADD_FAILURE() << "the refused write must raise";
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find(amb.ini), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfenfce_upload_xml_1", ""), "/velha");
    EXPECT_EQ(RegistroDeInicioSessao(), "");
}

TEST(GravaConfiguracao, StartOptionWritesAndRegisters) {
    TAmbienteTeste amb;
    TCamposConfiguracao c = CamposCom("", "k");
    c.iniciarWindows = true;
    GravaConfiguracao(amb.ini, c);
    EXPECT_EQ(LerPerfil(amb.ini, "config", "inciarwindows", "?"), "1");
    EXPECT_NE(RegistroDeInicioSessao().find("\"" + amb.exe + "\""), std::string::npos) << RegistroDeInicioSessao();

    // The same fields are saved again with the option off. The save has to remove the registration
    // made by the first one, not just write 0 to the file.
    c.iniciarWindows = false;
    GravaConfiguracao(amb.ini, c);
    EXPECT_EQ(LerPerfil(amb.ini, "config", "inciarwindows", "?"), "0");
    EXPECT_EQ(RegistroDeInicioSessao(), "");
}
