#include <gtest/gtest.h>
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#include "platform/linux/InstanciaUnica.h"
#endif
#include <filesystem>
#include <set>
#include "platform/CodePage.h"
#include "platform/GravacaoAtomica.h"
#include "platform/InstanciaUnica.h"
#include "platform/Protecao.h"
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "platform/Sistema.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"

namespace fs = std::filesystem;

TEST(CodePage, ValidUtf8StaysOtherwiseWindows1252) {
    struct { std::string entrada, esperado; } casos[] = {
        {"ação", "ação"},
        {"a\xE7\xE3o", "ação"},                 // cp1252 bytes
        {"\x80 \x9C \x81", "€ œ \xC2\x81"},       // undefined 0x81 keeps its C1 control
        {"\xC3", "Ã"},                           // a cut UTF-8 sequence is not UTF-8
        {"\xED\xA0\x80", "í\xC2\xA0€"},          // an encoded surrogate is not valid UTF-8
        {"", ""},
    };
    for (auto& c : casos) EXPECT_EQ(TextoLocalParaUtf8(c.entrada), c.esperado) << c.entrada;
}

TEST(CodePage, Utf16AndCp1252RoundTrips) {
    std::string texto = "Ção € 😀 x";
    EXPECT_EQ(Utf16LeParaUtf8(Utf8ParaUtf16Le(texto)), texto);
    EXPECT_EQ(Utf8ParaUtf16Le("😀"), std::string("\x3D\xD8\x00\xDE", 4));
    std::string cp;
    EXPECT_TRUE(Utf8ParaCp1252("Ção €", cp));
    EXPECT_EQ(cp, "\xC7\xE3o \x80");
    EXPECT_FALSE(Utf8ParaCp1252("😀", cp));
    EXPECT_EQ(cp, "?");
}

#ifndef _WIN32
TEST(Regional, PosixLocaleGivesBrazilianFormats) {
    TAmbienteTeste amb;
    setenv("LC_ALL", "C", 1);
    RedefinirFormatoRegional();
    const TFormatoRegional& f = FormatoRegional();
    EXPECT_EQ(f.separadorData, '/');
    EXPECT_EQ(f.separadorHora, ':');
    EXPECT_EQ(f.separadorDecimal, ',');
    std::tm tm{};
    tm.tm_year = 125; tm.tm_mon = 2; tm.tm_mday = 5; tm.tm_hour = 7; tm.tm_min = 8; tm.tm_sec = 9; tm.tm_isdst = -1;
    TMomento t = std::chrono::system_clock::from_time_t(mktime(&tm));
    EXPECT_EQ(DataCurta(t), "05/03/2025");
    EXPECT_EQ(HoraLonga(t), "07:08:09");
    DefinirRelogio([t] { return t; });
    EXPECT_EQ(Carimbo(), "05/03/2025 - 07:08:09");
    unsetenv("LC_ALL");
}

TEST(Protecao, KeyFileIsPrivateAndAnotherUsersKeyOpensNothing) {
    TAmbienteTeste amb;
    const std::string p = ProtegerTexto("chave-secreta");
    const fs::path arquivo = PastaConfiguracaoUsuario() + "/vendrill/chave-protecao";
    ASSERT_TRUE(fs::exists(arquivo));
    EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    setenv("XDG_CONFIG_HOME", (amb.dir + "/outro-usuario").c_str(), 1);
    EXPECT_EQ(DesprotegerTexto(p), "");
}

// A file the user set stays as set when the agent rewrites it, private or not; a new one is
// the user's alone.
TEST(GravacaoAtomica, RewriteKeepsTheFilePermissionsAndANewFileIsTheUsersOnly) {
    TAmbienteTeste amb;
    struct Caso { const char* nome; bool existe; fs::perms antes, depois; };
    const fs::perms p600 = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms p644 = p600 | fs::perms::group_read | fs::perms::others_read;
    for (const Caso& c : {Caso{"privado.ini", true, p600, p600}, Caso{"aberto.ini", true, p644, p644},
                          Caso{"novo.ini", false, {}, p600}}) {
        SCOPED_TRACE(c.nome);
        const std::string arquivo = amb.Caminho(c.nome);
        if (c.existe) {
            GravarArquivo(arquivo, "antigo");
            fs::permissions(arquivo, c.antes);
        }
        EXPECT_EQ(GravarAtomico(arquivo, "novo"), "");
        EXPECT_EQ(LerArquivo(arquivo), "novo");
        EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::all, c.depois);
    }
}

TEST(Sistema, ExecutablePathIsTheRunningBinary) {
    DefinirCaminhoExecutavel("");
    EXPECT_TRUE(std::filesystem::equivalent(CaminhoExecutavel(), "/proc/self/exe"));
    EXPECT_EQ(PastaExecutavel().back(), '/');
}
#endif

TEST(Protecao, ProtectedValueRoundTrips) {
    TAmbienteTeste amb;
    std::string p = ProtegerTexto("chave-secreta ção");
    EXPECT_TRUE(TextoProtegido(p));
    EXPECT_EQ(p.rfind(MARCADOR_PROTEGIDO, 0), 0u);
    EXPECT_EQ(p.find("chave-secreta"), std::string::npos);
    EXPECT_EQ(DesprotegerTexto(p), "chave-secreta ção");
    EXPECT_NE(ProtegerTexto("x"), ProtegerTexto("x"));  // fresh randomness each time
    // Plain values are taken as they are.
    EXPECT_EQ(DesprotegerTexto("valor simples"), "valor simples");
    // A damaged or foreign value opens to nothing rather than to a wrong key. The damage
    // is to the bytes (a Base64 letter's padding bits would change none): the last ones cut
    // off, or, on Linux, any one of them changed.
    const size_t m = std::string(MARCADOR_PROTEGIDO).size();
    std::string pacote;
    ASSERT_TRUE(Base64Decodificar(p.substr(m), pacote));
    EXPECT_EQ(DesprotegerTexto(MARCADOR_PROTEGIDO + Base64Codificar(pacote.substr(0, pacote.size() - 4))), "");
#ifndef _WIN32
    // (Wine's DPAPI neither checks every byte nor survives every change, so this case is
    // Linux's: its AES-GCM refuses a change anywhere.)
    for (size_t pos = 0; pos < pacote.size(); ++pos) {
        std::string danificado = pacote;
        danificado[pos] = static_cast<char>(danificado[pos] ^ 0x01);
        EXPECT_EQ(DesprotegerTexto(MARCADOR_PROTEGIDO + Base64Codificar(danificado)), "") << pos;
    }
#endif
    EXPECT_EQ(DesprotegerTexto(std::string(MARCADOR_PROTEGIDO) + "%%%"), "");
    // A value protected on the other system is protected, and cannot be opened here.
    const std::string outroMarcador =
        std::string(MARCADOR_PROTEGIDO) == MARCADOR_PROTECAO_LINUX ? MARCADOR_PROTECAO_WINDOWS : MARCADOR_PROTECAO_LINUX;
    const std::string doOutro = outroMarcador + p.substr(std::string(MARCADOR_PROTEGIDO).size());
    EXPECT_TRUE(TextoProtegido(doOutro));
    EXPECT_EQ(DesprotegerTexto(doOutro), "");
}

TEST(Protecao, Base64Table) {
    struct { std::string bytes, texto; } casos[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                    {std::string("\0\xFF", 2), "AP8="}};
    for (auto& c : casos) {
        EXPECT_EQ(Base64Codificar(c.bytes), c.texto);
        std::string b;
        EXPECT_TRUE(Base64Decodificar(c.texto, b));
        EXPECT_EQ(b, c.bytes);
    }
    std::string b;
    for (const char* ruim : {"Zm9", "Zm9*", "====", "Z===", "Zg=a", "Zg==Zg=="}) EXPECT_FALSE(Base64Decodificar(ruim, b)) << ruim;
}

TEST(Regional, WindowsPicturesBecomeStrftimePatterns) {
    struct {
        std::string windows, strftime;
    } casos[] = {
        {"dd/MM/yyyy", "%d/%m/%Y"},               // pt-BR
        {"d/M/yyyy", "%d/%m/%Y"},                 // single letters still give two digits
        {"M/d/yyyy", "%m/%d/%Y"},                 // en-US
        {"dd.MM.yy", "%d.%m.%Y"},                 // years always with four digits
        {"yyyy-MM-dd", "%Y-%m-%d"},
        {"HH:mm:ss", "%H:%M:%S"},
        {"h:mm:ss tt", "%I:%M:%S %p"},
        {"tt hh:mm", "%p %I:%M"},
        {"H.mm", "%H.%M"},
        {"dddd, d 'de' MMMM 'de' yyyy", "%A, %d de %B de %Y"},
        {"ddd MMM", "%a %b"},
        {"HH'h'mm", "%Hh%M"},
        {"'It''s' HH", "It's %H"},                // two quotes inside quotes: one quote
        {"''HH''", "'%H'"},                       // and outside
        {"'sem fim", "sem fim"},
        {"100% d", "100%% %d"},                   // a percent sign stays literal
        {"yyyy/MM/dd gg", "%Y/%m/%d"},            // the era is dropped
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(PadraoWindowsParaStrftime(c.windows), c.strftime) << c.windows;
    EXPECT_EQ(SeparadorDoPadrao("%d.%m.%Y", '/'), '.');
    EXPECT_EQ(SeparadorDoPadrao("%I:%M:%S %p", '?'), ':');
    EXPECT_EQ(SeparadorDoPadrao("%A %B", '/'), '/');
}

#ifndef _WIN32  // the lock file is Linux's; the named mutex has the Windows tests
// The guard's place comes from the user's identity: whatever HOME and the XDG variables say,
// every copy of this user's agent meets the same lock, and a lock file that another user owns
// is never taken.
TEST(InstanciaUnica, OneLockPerUserWhateverTheEnvironmentAndNeverAnotherUsers) {
    TAmbienteTeste amb;
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string esperado = std::string(pw->pw_dir) + "/.local/state/vendrill/vendrill.lock";
    struct Caso {
        const char* nome;
        const char* home;        // nullptr: unset
        const char* runtimeDir;  // nullptr: unset
    };
    const std::string outraCasa = amb.dir + "/outra-casa";
    const Caso casos[] = {
        {"sem nada", nullptr, nullptr},
        {"outra casa", outraCasa.c_str(), nullptr},
        {"sessao", outraCasa.c_str(), "/tmp"},
        {"so runtime", nullptr, amb.dir.c_str()},
    };
    const char* homeAntes = std::getenv("HOME");
    const std::string homeGuardado = homeAntes ? homeAntes : "";
    for (const Caso& c : casos) {
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        if (c.runtimeDir) setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
        else unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(ArquivoTrava(), esperado) << c.nome;
    }
    unsetenv("XDG_RUNTIME_DIR");
    if (homeAntes) setenv("HOME", homeGuardado.c_str(), 1);

    TTravaPrivada trava(amb.dir + "/trava/vendrill.lock");
    TInstanciaUnica primeira, segunda;
    ASSERT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::Unica);
    EXPECT_EQ(segunda.Adquirir(), TInstanciaUnica::Estado::JaExiste);
    primeira.Liberar();
    EXPECT_EQ(segunda.Adquirir(), TInstanciaUnica::Estado::Unica);
    segunda.Liberar();

    // Another user's file at the lock's place: not locked, the agent runs without the guard.
    ASSERT_EQ(::chown(trava.Arquivo().c_str(), 65534, 65534), 0);
    EXPECT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::SemGuarda);
    ASSERT_EQ(::chown(trava.Arquivo().c_str(), ::getuid(), ::getgid()), 0);
    EXPECT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::Unica);
}
#endif

#ifndef _WIN32  // links, dead processes' ids and unnamed files are Linux's here
#include <sys/wait.h>
#include <fstream>
#include "platform/Arquivos.h"

// The folder's clock leaves nothing of its own in the user's folder, and of what a killed
// agent left it removes only its own stamps, never following a link.
TEST(RelogioDaPasta, NothingStaysInTheFolderAndDeadAgentsStampsGo) {
    TAmbienteTeste amb;
    const std::filesystem::path pasta = amb.Caminho("docs");
    std::filesystem::create_directories(pasta);
    const std::filesystem::path canario = amb.Caminho("canario.txt");
    std::ofstream(canario) << "intacto";

    const pid_t morto = ::fork();
    if (morto == 0) ::_exit(0);
    ::waitpid(morto, nullptr, 0);
    const std::string prefixo = PREFIXO_CARIMBO_RELOGIO;
    const std::string doMorto = prefixo + std::to_string(morto) + "-abcdefgh";
    const std::string linkDoMorto = prefixo + std::to_string(morto) + "-ligacao1";
    const std::string doVivo = prefixo + std::to_string(::getpid()) + "-vivo0000";
    const std::string alheio = prefixo + "anotacoes";
    std::ofstream(pasta / doMorto) << "0";
    std::filesystem::create_symlink(canario, pasta / linkDoMorto);
    std::ofstream(pasta / doVivo) << "0";
    std::ofstream(pasta / alheio) << "do usuario";

    int64_t agora = 0;
    ASSERT_TRUE(RelogioDaPasta(pasta.string(), agora));
    EXPECT_GT(agora, 0);
    std::set<std::string> ficaram;
    for (const auto& e : std::filesystem::directory_iterator(pasta)) ficaram.insert(e.path().filename().string());
    EXPECT_EQ(ficaram, (std::set<std::string>{doVivo, alheio}));
    std::ifstream c(canario);
    std::string conteudo;
    std::getline(c, conteudo);
    EXPECT_EQ(conteudo, "intacto");
}
#endif
