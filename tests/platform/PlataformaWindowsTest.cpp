// What only Windows has: its paths (accents, past 260 characters, junctions), files other
// programs hold open or lock, read-only files, settings files as Notepad saves them, the
// user's locale and code page, DPAPI, the named mutex between processes, an ERP
// server out of reach, and vendrill.exe's headless modes. Built for Windows only; run under Wine.
#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include "platform/Arquivos.h"
#include "platform/CodePage.h"
#include "platform/InstanciaUnica.h"
#include "platform/Protecao.h"
#include "platform/Regional.h"
#include "platform/windows/Regional.h"
#include "platform/Relogio.h"
#include "platform/Sistema.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

namespace {

const char* const CHAVE = "chave-do-contador-w1n";
const char* const MSG_OUTRA = "Já existe uma instância da aplicação em execução.";

// The folder an ERP writes its NFS-e into, under the test's folder.
std::string PastaAcentuada(const TAmbienteTeste& amb) { return amb.dir + "\\XML\\Notas de Serviço\\2024"; }

// A folder whose path is well past 260 characters.
std::string PastaLonga(const TAmbienteTeste& amb) {
    std::string p = amb.dir + "\\XML";
    for (int i = 0; i < 9; ++i) p += "\\pasta-com-um-nome-bem-comprido-" + std::to_string(i);
    return p;
}

// The names the portal received, by upload route.
std::multiset<std::pair<std::string, std::string>> NomesRecebidos(const TPortalTeste& p) {
    std::multiset<std::pair<std::string, std::string>> r;
    for (const auto& q : p.Requisicoes())
        if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO)) r.insert({q.caminho, f->nomeArquivo});
    return r;
}

// The local store beside the test's executable and the portal values of a cycle that
// passed its gates: for walks run in this process.
void PreparaVarredura(TAmbienteTeste& amb, const TPortalTeste& portal) {
    amb.UsaBancoLocalSQLite();
    SetUrlPortal(portal.Url());
    SetChavePortal(CHAVE);
}

// A strftime pattern of the agent's as a regular expression: numbers and AM/PM marks.
std::string PadraoComoRegex(const std::string& f) {
    std::string r;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size()) {
            const char c = f[++i];
            r += c == 'Y' ? "\\d{4}" : c == 'p' ? "[^ ]+" : c == '%' ? "%" : "\\d\\d";
        } else if (std::string("\\^$.|?*+()[]{}").find(f[i]) != std::string::npos) {
            r += std::string("\\") + f[i];
        } else {
            r += f[i];
        }
    }
    return r;
}

// The settings of an agent that talks to `portal`, its store beside it, watching `pasta`
// as NF-e folder.
void Configura(TAmbienteTeste& amb, const TPortalTeste& portal, const std::string& pasta) {
    amb.Config("WEBSERVICE", "Url", portal.Url());
    amb.Config("WEBSERVICE", "Key", CHAVE);
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
    amb.Config("DATA", "nfenfce_upload_xml_1", pasta);
}

}  // namespace

// ------------------------------------------------------------------ paths

TEST(CaminhosWindows, AccentsAndLongPathsAreWalkedCheckedAndSent) {
    TAmbienteTeste amb;
    TPortalTeste portal;
    PreparaVarredura(amb, portal);
    const std::string acentuada = PastaAcentuada(amb), longa = PastaLonga(amb);
    ASSERT_GT(longa.size() + std::string("/sub/nota-longa.xml").size(), 300u);
    GravarArquivoLongo(acentuada + "\\ação-1.xml", DocumentoTeste("acentuada"));
    GravarArquivoLongo(acentuada + "\\quebrado.xml", "<nfse><sem-fim>");
    GravarArquivoLongo(longa + "\\sub\\nota-longa.xml", DocumentoTeste("longa"));

    TJanelaGravadora janela;
    TProcessa w(janela);
    w.ProcessaCampo(acentuada + ";" + longa, 8, "nfse_upload_xml");
    EXPECT_EQ(w.FTotEnviados, 2);
    EXPECT_EQ(w.FTotInvalidos, 1);
    EXPECT_EQ(w.FTotFalhas, 0);
    // The name each file travels with is what follows the configured folder's last
    // backslash: its last folder, "/", and what the walk added.
    EXPECT_EQ(NomesRecebidos(portal),
              (std::multiset<std::pair<std::string, std::string>>{
                  {"/api/docs/nfse/upload", "2024/ação-1.xml"},
                  {"/api/docs/nfse/upload", "pasta-com-um-nome-bem-comprido-8/sub/nota-longa.xml"}}));
    const std::string log = amb.LogDoDia();
    EXPECT_NE(log.find("ARQUIVO: " + acentuada + "/ação-1.xml ENVIADO.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ARQUIVO: " + acentuada + "/quebrado.xml XML INVÁLIDO.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ARQUIVO: " + longa + "/sub/nota-longa.xml ENVIADO.\r\n"), std::string::npos) << log;

    // The next cycle knows both, long path included.
    portal.Limpar();
    TProcessa w2(janela);
    w2.ProcessaCampo(acentuada + ";" + longa, 8, "nfse_upload_xml");
    EXPECT_EQ(w2.FTotEnviados, 0);
    EXPECT_EQ(w2.FTotJaEnviados, 2);
    EXPECT_EQ(portal.Quantidade(), 0u);
}

TEST(CaminhosWindows, SentNameFollowsTheLastBackslash) {
    TAmbienteTeste amb;
    TPortalTeste portal;
    PreparaVarredura(amb, portal);
    GravarArquivo(amb.dir + "\\XML\\NFe\\x.xml", DocumentoTeste("x"));
    GravarArquivo(amb.dir + "\\XML\\NFe\\2024\\y.xml", DocumentoTeste("y"));
    TJanelaGravadora janela;
    TProcessa w(janela);
    // As typed in the window: backslashes, and once with a final backslash.
    w.ProcessaPasta(amb.dir + "\\XML\\NFe", 0, "nfenfce_upload_xml_1");
    GravarArquivo(amb.dir + "\\XML\\NFe\\z.xml", DocumentoTeste("z"));
    w.ProcessaPasta(amb.dir + "\\XML\\NFe\\", 0, "nfenfce_upload_xml_2");
    EXPECT_EQ(NomesRecebidos(portal), (std::multiset<std::pair<std::string, std::string>>{
                                          {"/api/docs/nfenfce/upload", "NFe/x.xml"},
                                          {"/api/docs/nfenfce/upload", "NFe/2024/y.xml"},
                                          {"/api/docs/nfenfce/upload", "/z.xml"}}));
}

TEST(CaminhosWindows, ListingGivesSizeTimesAndIdentityEqualToTheOpenFiles) {
    TAmbienteTeste amb;
    const std::string pasta = PastaLonga(amb);
    GravarArquivoLongo(pasta + "\\a.xml", "<a/>");
    GravarArquivoLongo(pasta + "\\sub\\b.xml", "<b/>");
    TListagemPasta l;
    ASSERT_TRUE(l.Abre(pasta));
    std::map<std::string, TListagemPasta::TEntrada> entradas;
    TListagemPasta::TEntrada e;
    while (l.Proxima(e)) entradas[e.nome] = e;
    ASSERT_EQ(entradas.size(), 2u);
    EXPECT_EQ(entradas["sub"].tipo, TListagemPasta::TTipoEntrada::Pasta);
    const TListagemPasta::TEntrada& a = entradas["a.xml"];
    ASSERT_EQ(a.tipo, TListagemPasta::TTipoEntrada::Arquivo);
    ASSERT_TRUE(a.temInfo);
    // An unchanged file is judged from the listing alone: it must say what a read says.
    TArquivoLeitura f(pasta + "/a.xml");
    EXPECT_EQ(a.info.tamanho, 4);
    EXPECT_EQ(a.info.tamanho, f.Info().tamanho);
    EXPECT_EQ(a.info.mtime, f.Info().mtime);
    EXPECT_EQ(a.info.ctime, f.Info().ctime);
    EXPECT_EQ(a.info.dispositivo, f.Info().dispositivo);
    EXPECT_EQ(a.info.inode, f.Info().inode);
    EXPECT_NE(a.info.inode, 0);
    EXPECT_EQ(a.info.mtime, MtimeNanos(pasta + "\\a.xml"));
}

TEST(CaminhosWindows, JunctionBackIsEnteredOnceAndItsIdIsTheRealFolders) {
    TAmbienteTeste amb;
    TPortalTeste portal;
    PreparaVarredura(amb, portal);
    const std::string p = amb.dir + "\\laco";
    GravarArquivo(p + "\\a.xml", DocumentoTeste("a"));
    GravarArquivo(p + "\\sub\\b.xml", DocumentoTeste("b"));
    CriaLinkPasta(p, p + "\\sub\\volta");  // a junction back to the top
    CriaLinkPasta(p + "\\sub", p + "\\atalho");

    TListagemPasta real, pelaJuncao;
    ASSERT_TRUE(real.Abre(p));
    ASSERT_TRUE(pelaJuncao.Abre(p + "\\sub\\volta"));
    EXPECT_EQ(pelaJuncao.Id(), real.Id());
    TListagemPasta sub;
    ASSERT_TRUE(sub.Abre(p + "\\sub"));
    TListagemPasta::TEntrada e;
    bool viu = false;
    while (sub.Proxima(e)) {
        if (e.nome != "volta") continue;
        viu = true;
        EXPECT_EQ(e.tipo, TListagemPasta::TTipoEntrada::Desconhecido) << "a reparse point is looked at by InfoEntrada";
        TInfoArquivo alvo;
        ASSERT_TRUE(sub.InfoEntrada(e, alvo));
        EXPECT_EQ(alvo.tipo, TInfoArquivo::TTipo::Pasta);
        EXPECT_EQ(std::make_pair(alvo.dispositivo, alvo.inode), real.Id());
    }
    EXPECT_TRUE(viu);

    TJanelaGravadora janela;
    TProcessa w(janela);
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaEnviados, 2);
    EXPECT_EQ(w.FPastaJaEnviados, 0);
    EXPECT_EQ(portal.Quantidade(), 2u);
}

TEST(CaminhosWindows, RealPathAndSystemFolders) {
    TAmbienteTeste amb;
    GravarArquivo(amb.dir + "\\real\\x.ini", "[a]\r\n");
    CriaLinkPasta(amb.dir + "\\real", amb.dir + "\\link");
    const std::string real = CaminhoReal(amb.dir + "/link/x.ini");
    EXPECT_TRUE(fs::equivalent(CaminhoFs(real), CaminhoFs(amb.dir + "\\real\\x.ini"))) << real;
    EXPECT_EQ(real.rfind("\\\\?\\", 0), std::string::npos) << "no verbatim prefix in what the user reads";
    EXPECT_EQ(CaminhoReal(amb.dir + "\\nao-existe.ini"), amb.dir + "\\nao-existe.ini");

    DefinirCaminhoExecutavel("");
    const std::string exe = CaminhoExecutavel();
    EXPECT_TRUE(fs::equivalent(CaminhoFs(exe), fs::path(VENDRILL_BINARY_DIR "/tests/test_platform.exe"))) << exe;
    EXPECT_EQ(PastaExecutavel().back(), '\\');
    const std::string config = PastaConfiguracaoUsuario();
    EXPECT_TRUE(fs::is_directory(CaminhoFs(config))) << config;
    EXPECT_NE(config.back(), '\\');
}

// ------------------------------------------------------------------ the walk's clock stamp

namespace {

// The names in a folder, as a listing gives them.
std::set<std::string> NomesNaPasta(const std::string& pasta) {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(CaminhoFs(pasta))) r.insert(TextoDoCaminho(e.path().filename()));
    return r;
}

}  // namespace

// The stamp the walk makes in a user's folder to read the file system's clock goes through no
// link planted where it could land (the fixed name it once had: ".vendrill-relogio-" and the
// process id), whatever the link leads to: a file, a folder, nothing. What it leads to stays as
// it was, and nothing of ours stays in the folder. Under Wine the links are the Linux links
// Wine follows; elsewhere a file link needs privileges, and only the junction is planted.
TEST(RelogioDaPastaWindows, LinkPlantedAtTheNameIsNotFollowedAndNothingStays) {
    TAmbienteTeste amb;
    const std::string fora = amb.dir + "\\fora";
    GravarArquivo(fora + "\\canario.txt", "intacto");
    GravarArquivo(fora + "\\pasta\\canario.txt", "intacto");
    const std::string nomeFixo = std::string(PREFIXO_CARIMBO_RELOGIO) + std::to_string(IdDoProcesso());
    const auto linkArquivo = [](const std::string& alvo, const std::string& l) {
        return LinkDoLinux(alvo, l) || CriaLinkArquivo(alvo, l);
    };
    struct {
        const char* descricao;
        std::function<bool(const std::string& link)> planta;
    } casos[] = {
        {"link para um arquivo", [&](const std::string& l) { return linkArquivo(fora + "\\canario.txt", l); }},
        {"juncao para uma pasta", [&](const std::string& l) { CriaLinkPasta(fora + "\\pasta", l); return true; }},
        {"link para o que nao existe", [&](const std::string& l) { return linkArquivo(fora + "\\novo.txt", l); }},
    };
    int i = 0;
    for (const auto& c : casos) {
        const std::string pasta = amb.dir + "\\docs" + std::to_string(++i);
        GravarArquivo(pasta + "\\nota.xml", "<a/>");
        if (!c.planta(pasta + "\\" + nomeFixo)) {
            ASSERT_FALSE(SobWine()) << "under Wine every link can be planted: " << c.descricao;
            continue;
        }
        const std::set<std::string> antes = NomesNaPasta(pasta);

        for (int vez = 0; vez < 3; ++vez) {
            int64_t agora = 0;
            EXPECT_TRUE(RelogioDaPasta(pasta, agora)) << c.descricao;
            EXPECT_GT(agora, 0) << c.descricao;
        }
        EXPECT_EQ(LerArquivo(fora + "\\canario.txt"), "intacto") << c.descricao;
        EXPECT_EQ(LerArquivo(fora + "\\pasta\\canario.txt"), "intacto") << c.descricao;
        EXPECT_EQ(NomesNaPasta(fora), (std::set<std::string>{"canario.txt", "pasta"})) << c.descricao;
        EXPECT_EQ(NomesNaPasta(fora + "\\pasta"), (std::set<std::string>{"canario.txt"})) << c.descricao;
        EXPECT_EQ(NomesNaPasta(pasta), antes) << c.descricao;
    }
}

// ------------------------------------------------------------------ files other programs hold

TEST(ArquivosWindows, OpenForWritingByAnotherProgramIsStillReadAndSent) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    const std::string pasta = amb.dir + "\\xml";
    GravarArquivo(pasta + "\\sendo-escrito.xml", DocumentoTeste("escrito"));
    Configura(amb, portal, pasta);
    // The ERP keeps the file open for writing, letting others read: the agent reads it
    // without getting in the ERP's way, and the ERP goes on writing afterwards.
    TArquivoAberto erp(pasta + "\\sendo-escrito.xml", TArquivoAberto::TModo::Escrevendo);
    auto r = agente.UmaVez(90000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    ASSERT_EQ(portal.Quantidade(), 2u) << "key check and one upload";
    EXPECT_EQ(portal.Requisicoes()[1].Parte(CAMPO_FORM_ARQUIVO)->conteudo, DocumentoTeste("escrito"));
    EXPECT_NO_THROW(erp.Escreve("<!-- mais -->"));
}

TEST(ArquivosWindows, LockedByAnotherProgramIsACountedFailureAndGoesNextCycle) {
    // A file another program opened without sharing it. (Byte-range locks would be a case
    // of their own, but Wine does not hold them against another process's reads.)
    struct Caso {
        const char* nome;
        TArquivoAberto::TModo modo;
        const char* motivo;
    };
    const Caso casos[] = {
        {"aberto sem compartilhar", TArquivoAberto::TModo::Exclusivo,
         "não foi possível abrir o arquivo: o arquivo está em uso por outro processo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        TAgenteTeste agente(amb);
        TPortalTeste portal;
        const std::string pasta = amb.dir + "\\xml";
        GravarArquivo(pasta + "\\livre.xml", DocumentoTeste("livre"));
        GravarArquivo(pasta + "\\travado.xml", DocumentoTeste("travado"));
        Configura(amb, portal, pasta);
        {
            TArquivoAberto outro(pasta + "\\travado.xml", c.modo);
            auto r = agente.UmaVez(90000);
            EXPECT_EQ(r.codigo, 1) << "a failure is a pending file\n" << r.saida << r.erros;
            EXPECT_NE(r.saida.find("1 Novos enviados, 0 já enviados antes - 0 inválidos, 1 com falhas"),
                      std::string::npos)
                << r.saida;
            const std::string log = amb.LogDoDia();
            EXPECT_NE(log.find("ARQUIVO: " + pasta + "/travado.xml PULADO (" + c.motivo +
                               ") - a varredura continua nos demais.\r\n"),
                      std::string::npos)
                << log;
        }
        // Released: the next cycle sends it, and only it.
        portal.Limpar();
        auto r = agente.UmaVez(90000);
        EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
        EXPECT_NE(r.saida.find("1 Novos enviados, 1 já enviados antes - 0 inválidos, 0 com falhas"), std::string::npos)
            << r.saida;
        ASSERT_EQ(portal.Quantidade(), 2u);
        EXPECT_EQ(portal.Requisicoes()[1].Parte(CAMPO_FORM_ARQUIVO)->conteudo, DocumentoTeste("travado"));
    }
}

TEST(ArquivosWindows, ReadOnlyIsSentAndTheLogCanBeDeletedWhileTheAgentRuns) {
    TAmbienteTeste amb;
    TPortalTeste portal;
    PreparaVarredura(amb, portal);
    const std::string arq = amb.dir + "\\ro\\nota.xml";
    GravarArquivo(arq, DocumentoTeste("ro"));
    fs::permissions(CaminhoFs(arq), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TJanelaGravadora janela;
    TProcessa w(janela);
    w.ProcessaPasta(amb.dir + "\\ro", 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaEnviados, 1);
    EXPECT_EQ((fs::status(CaminhoFs(arq)).permissions() & fs::perms::owner_write), fs::perms::none)
        << "the agent never changes a watched file";

    // The day's log, held open by a reader that shares everything, is deleted while the
    // agent writes it; the next line makes it again.
    const std::string log = amb.dir + "/LOG/" + FormatarMomento(Agora(), "%Y%m%d") + ".txt";
    ASSERT_TRUE(fs::exists(CaminhoFs(log)));
    ASSERT_TRUE(AnexaArquivo(log, "linha de teste\r\n"));
    fs::remove(CaminhoFs(log));
    EXPECT_TRUE(AnexaArquivo(log, "outra\r\n"));
    EXPECT_EQ(LerArquivo(log), "outra\r\n");
}

// ------------------------------------------------------------------ settings files as Notepad saves them

TEST(ConfiguracaoWindows, NotepadUnicodeAndAnsiFilesCarryTheAccentedFolder) {
    struct Caso {
        const char* nome;
        std::string (*codifica)(const std::string& texto);
    };
    const Caso casos[] = {
        {"Unicode (UTF-16 LE com BOM)", [](const std::string& t) { return "\xFF\xFE" + Utf8ParaUtf16Le(t); }},
        {"ANSI (1252)",
         [](const std::string& t) {
             std::string cp;
             EXPECT_TRUE(Utf8ParaAnsi(t, cp));
             EXPECT_FALSE(Utf8Valido(cp)) << "the accents are code-page bytes, not UTF-8";
             return cp;
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        TAgenteTeste agente(amb);
        TPortalTeste portal;
        const std::string pasta = PastaAcentuada(amb);
        GravarArquivo(pasta + "\\serviço.xml", DocumentoTeste("servico"));
        const std::string texto = "[WEBSERVICE]\r\nUrl=" + portal.Url() + "\r\nKey=" + CHAVE +
                                  "\r\n\r\n[BANCO]\r\nDRIVERID=SQLite\r\nDATABASE=local.db\r\n\r\n[DATA]\r\n"
                                  "nfse_upload_xml=" + pasta + "\r\n";
        GravarArquivo(amb.ini, c.codifica(texto));
        EXPECT_EQ(LerPerfil(amb.ini, "DATA", "nfse_upload_xml", ""), pasta);

        auto r = agente.UmaVez(90000);
        EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
        EXPECT_EQ(NomesRecebidos(portal), (std::multiset<std::pair<std::string, std::string>>{
                                              {"/api/docs/nfse/upload", "2024/serviço.xml"}}));
        EXPECT_NE(r.saida.find("Leitura concluída: " + pasta), std::string::npos) << r.saida;

        // A write keeps the file's encoding and its line ends.
        GravarPerfil(amb.ini, "config", "reenviar_tudo", "0");
        const std::string depois = LerArquivo(amb.ini);
        EXPECT_EQ(depois, c.codifica(texto + "[config]\r\nreenviar_tudo=0\r\n"));
    }
}

// ------------------------------------------------------------------ locale and code page

TEST(RegionalWindows, FormatsOfABrazilianUserAndOfAnotherLocale) {
    TAmbienteTeste amb;
    const TFormatoRegional br = FormatoRegionalDe("pt-BR");
    EXPECT_EQ(br.formatoData, "%d/%m/%Y");
    EXPECT_EQ(br.formatoHora, "%H:%M:%S");
    EXPECT_EQ(br.separadorData, '/');
    EXPECT_EQ(br.separadorHora, ':');
    EXPECT_EQ(br.separadorDecimal, ',');
    const TFormatoRegional us = FormatoRegionalDe("en-US");
    EXPECT_EQ(us.formatoData, "%m/%d/%Y");
    EXPECT_EQ(us.formatoHora, "%I:%M:%S %p");
    EXPECT_EQ(us.separadorDecimal, '.');
    const TFormatoRegional de = FormatoRegionalDe("de-DE");
    EXPECT_EQ(de.formatoData, "%d.%m.%Y");
    EXPECT_EQ(de.separadorData, '.');
    EXPECT_EQ(de.separadorDecimal, ',');

    DefinirFormatoRegional(br);
    const TMomento t = MomentoLocal(2025, 3, 5, 7, 8, 9);
    DefinirRelogio([t] { return t; });
    EXPECT_EQ(Carimbo(), "05/03/2025 - 07:08:09");
    DefinirFormatoRegional(us);
    EXPECT_EQ(Carimbo(), "03/05/2025 - 07:08:09 AM");
}

// The agent's stamp follows the locale of the user it runs for, the one this test runs for
// too (Wine takes it from the test's LANG; a Brazilian user gives dd/mm/yyyy - HH:MM:SS).
TEST(RegionalWindows, TheAgentsStampFollowsTheUsersLocale) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    const TFormatoRegional f = FormatoRegionalDoSistema();
    EXPECT_EQ(f.formatoData.find('%', 0), 0u) << "the user's locale gives a date";
    auto r = agente.UmaVez(90000);
    EXPECT_EQ(r.codigo, 2) << r.saida << r.erros;
    // A console program's lines end in CR LF on Windows.
    const std::string primeira = r.saida.substr(0, r.saida.find("\r\n"));
    const std::string esperado =
        PadraoComoRegex(f.formatoData) + " - " + PadraoComoRegex(f.formatoHora) + " - Iniciando a Aplicação\\.";
    EXPECT_TRUE(std::regex_match(primeira, std::regex(esperado))) << primeira << "\n" << esperado;
}

TEST(CodePageWindows, NonUtf8TextComesFromTheSystemsAnsiCodePage) {
    // Wine and a Brazilian Windows both run with code page 1252.
    EXPECT_EQ(TextoLocalParaUtf8("Servi\xE7o \x80 \x93x\x94"), "Serviço € “x”");
    EXPECT_EQ(AnsiParaUtf8("a\xE7\xE3o"), "ação");
    std::string cp;
    EXPECT_TRUE(Utf8ParaAnsi("Ação €", cp));
    EXPECT_EQ(cp, "A\xE7\xE3o \x80");
    EXPECT_FALSE(Utf8ParaAnsi("Ωx", cp)) << "characters the code page lacks are reported";
    EXPECT_EQ(cp, "?x");
}

// ------------------------------------------------------------------ DPAPI

TEST(ProtecaoWindows, UserDpapiAndTheExecutablesKeyProtection) {
    TAmbienteTeste amb;
    const std::string p = ProtegerTexto(CHAVE);
    EXPECT_EQ(p.rfind("vdrp-dpapi1:", 0), 0u);
    EXPECT_EQ(DesprotegerTexto(p), CHAVE);

    TAgenteTeste agente(amb);
    auto proc = agente.Inicia({"--proteger-chave"}, std::string("  ") + CHAVE + "\r\n");
    ASSERT_EQ(proc->Esperar(60000), 0) << proc->erros;
    std::string saida = proc->saida;
    while (!saida.empty() && (saida.back() == '\n' || saida.back() == '\r')) saida.pop_back();
    EXPECT_EQ(saida.rfind("vdrp-dpapi1:", 0), 0u) << saida;
    EXPECT_EQ(saida.find(CHAVE), std::string::npos);
    EXPECT_EQ(DesprotegerTexto(saida), CHAVE) << "the same user opens what the program protected";
}

// ------------------------------------------------------------------ the named mutex

TEST(InstanciaWindows, NamedMutexGuardsTheSingleCopy) {
    TInstanciaUnica a, b;
    ASSERT_EQ(a.Adquirir(), TInstanciaUnica::Estado::Unica);
    EXPECT_EQ(b.Adquirir(), TInstanciaUnica::Estado::JaExiste);
    a.Liberar();
    EXPECT_EQ(b.Adquirir(), TInstanciaUnica::Estado::Unica);
    b.Liberar();
}

TEST(InstanciaWindows, SecondProcessIsRefusedWithCodeThree) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    auto primeiro = agente.Inicia({"--headless"});
    ASSERT_TRUE(primeiro->EsperarSaida("Iniciando a Aplicação.", 60000)) << primeiro->saida << primeiro->erros;
    auto r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 3) << r.saida << r.erros;
    EXPECT_NE(r.erros.find(MSG_OUTRA), std::string::npos) << r.erros;
    EXPECT_EQ(r.saida, "") << "the second copy does nothing";
    EXPECT_TRUE(primeiro->Vivo()) << "the first copy is not disturbed";
    primeiro->Matar();
    // The system let the mutex go with the process.
    r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 2) << r.saida << r.erros;
}

// ------------------------------------------------------------------ vendrill.exe without a window

TEST(ExecutavelWindows, OnceReturnsTheOutcomeAndHelpIsInPortuguese) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    auto r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 2) << "no URL";
    EXPECT_NE(r.saida.find("Aviso: URL do webservice nao configurada - envios suspensos."), std::string::npos);
    Configura(amb, portal, amb.dir + "\\xml");
    GravarArquivo(amb.dir + "\\xml\\1.xml", DocumentoTeste("1"));
    r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    GravarArquivo(amb.dir + "\\xml\\2.xml", "<nfeProc><NFe>");
    r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;

    auto ajuda = agente.Inicia({"--help"});
    EXPECT_EQ(ajuda->Esperar(60000), 0);
    EXPECT_EQ(ajuda->saida.rfind("Uso: vendrill.exe [opção]\r\n\r\n", 0), 0u) << ajuda->saida;
    EXPECT_NE(ajuda->saida.find("Ctrl+C, Ctrl+Break ou o fechamento do console"), std::string::npos);
    EXPECT_NE(ajuda->saida.find("viajam pela rede sem proteção (sem criptografia)"), std::string::npos);
    auto errado = agente.Inicia({"--nada"});
    EXPECT_EQ(errado->Esperar(60000), 64);
    EXPECT_NE(errado->erros.find("Uso: vendrill.exe"), std::string::npos);
}

// ------------------------------------------------------------------ an ERP server out of reach

// Nothing Firebird is installed here: the syncs go over TCP and say where they could not get;
// the files go all the same.
TEST(ErpWindows, ServerDownEachSyncSaysWhereAndTheFilesGo) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    Configura(amb, portal, amb.dir + "\\xml");
    GravarArquivo(amb.dir + "\\xml\\1.xml", DocumentoTeste("1"));
    amb.Config("BANCO_ERP", "SERVER", "127.0.0.1");
    amb.Config("BANCO_ERP", "PORT", "1");
    amb.Config("BANCO_ERP", "DATABASE", "C:\\ERP\\DADOS.FDB");
    auto r = agente.UmaVez(90000);
    EXPECT_NE(r.codigo, -1);
    ASSERT_GE(portal.Quantidade(), 2u);
    EXPECT_EQ(portal.Requisicoes()[1].Parte(CAMPO_FORM_ARQUIVO)->conteudo, DocumentoTeste("1"));
    const std::string log = amb.LogDoDia();
    const std::string motivo = "ERRO: Firebird: não foi possível conectar ao servidor 127.0.0.1:1: conexão recusada\r\n";
    for (const char* sync : {"ProcessaStatusERP", "ProcessaNfseERP", "ProcessaDescartesERP"})
        EXPECT_EQ(Contar(log, std::string("-ERRO-Class: TProcessa.") + sync + "-mensagem: " + motivo), 1) << sync << "\n" << log;
}
