#include <gtest/gtest.h>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>
#include "log/Diretory.h"
#include "log/Log.h"
#include "platform/Arquivos.h"
#include "platform/Relogio.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;

namespace {
void DefineMtime(const std::string& caminho, std::time_t quando) {
    DefineMtimeNanos(caminho, static_cast<int64_t>(quando) * 1'000'000'000);
}
}  // namespace

TEST(Log, LineLayoutWithCrLfAndExactPieces) {
    TAmbienteTeste amb;
    DefinirRelogio([] { return MomentoLocal(2025, 3, 15, 8, 0, 1); });
    TLog::GetInstance()->INFO("TForm1.FormCreate", "INICIANDO APLICAÇÃO");
    TLog::GetInstance()->ERRO("TProcessa.execute", "");
    TLog::GetInstance()->debug("X.y", "z");
    EXPECT_EQ(LerArquivo(amb.Caminho("LOG/20250315.txt")),
              "15/03/2025 08:00:01-INFO-Class: TForm1.FormCreate-mensagem: INICIANDO APLICAÇÃO\r\n"
              "15/03/2025 08:00:01-ERRO-Class: TProcessa.execute-mensagem: \r\n"
              "15/03/2025 08:00:01-DEBUG-Class: X.y-mensagem: z\r\n");
}

// Whatever a message carries (a file name with a line break, bytes that are not UTF-8, a
// portal's answer), one call is one line of valid UTF-8: no text forges a line of its own.
TEST(Log, EachCallIsOneUtf8LineWithControlsEscaped) {
    struct Caso { std::string mensagem, escrita; };
    const std::vector<Caso> casos = {
        {"primeira\r\nsegunda", "primeira%0D%0Asegunda"},
        {"ARQUIVO: /x/a\n15/03/2025 08:00:01-INFO-Class: falso.xml ENVIADO.",
         "ARQUIVO: /x/a%0A15/03/2025 08:00:01-INFO-Class: falso.xml ENVIADO."},
        {"tab\there, nul\x01, del\x7F", "tab%09here, nul%01, del%7F"},
        {"cp1252 n\xE3o \x80", "cp1252 n\xC3\xA3o \xE2\x82\xAC"},       // bytes that are not UTF-8
        {"utf8 n\xC3\xA3o", "utf8 n\xC3\xA3o"},                          // valid UTF-8 stays
        {"nel \xC2\x85 ls \xE2\x80\xA8", "nel %85 ls %u2028"},          // Unicode line breaks
        {"50% 100%0A", "50% 100%0A"},                                    // a percent sign stays
    };
    for (const auto& c : casos) {
        TAmbienteTeste amb;
        DefinirRelogio([] { return MomentoLocal(2025, 3, 15, 8, 0, 1); });
        TLog::GetInstance()->ERRO("C.m", c.mensagem);
        EXPECT_EQ(amb.LogDoDia(), "15/03/2025 08:00:01-ERRO-Class: C.m-mensagem: " + c.escrita + "\r\n") << c.mensagem;
    }
}

// Whatever length a peer's text has, a line of the day's log stays within MAX_LINHA_LOG
// bytes, CR LF included: its start, cut at a character's edge, and the mark with the number
// of bytes left out. A line that fits is written whole.
TEST(Log, NoLineIsLongerThanTheBoundWhateverThePeerSent) {
    const std::string prefixo = "15/03/2025 08:00:01-ERRO-Class: C.m-mensagem: ";
    struct Caso {
        const char* nome;
        std::string mensagem;
        size_t escrita;  // bytes of the message as the line writes it
        char unidade;    // the text the written start is made of (its first byte)
        size_t bytesUnidade;
        bool cortada;
    };
    const size_t cabe = MAX_LINHA_LOG - prefixo.size() - 2;
    const std::vector<Caso> casos = {
        {"cabe exata", std::string(cabe, 'a'), cabe, 'a', 1, false},
        {"um byte a mais", std::string(cabe + 1, 'a'), cabe + 1, 'a', 1, true},
        {"um megabyte", std::string(1024 * 1024, 'b'), 1024 * 1024, 'b', 1, true},
        // Two bytes each: the cut never splits one.
        {"acentos", [] { std::string r; for (int i = 0; i < 20000; ++i) r += "\xC3\xA7"; return r; }(), 40000, '\xC3', 2, true},
        // Each control becomes three characters in the line: the bound counts what is written.
        {"controles", std::string(5000, '\n'), 15000, '%', 3, true},
    };
    for (const Caso& c : casos) {
        TAmbienteTeste amb;
        DefinirRelogio([] { return MomentoLocal(2025, 3, 15, 8, 0, 1); });
        TLog::GetInstance()->ERRO("C.m", c.mensagem);
        TLog::GetInstance()->INFO("C.m", "seguinte");
        const std::string log = amb.LogDoDia();
        const size_t fim = log.find("\r\n");
        ASSERT_NE(fim, std::string::npos) << c.nome;
        const std::string linha = log.substr(0, fim);
        EXPECT_LE(linha.size() + 2, MAX_LINHA_LOG) << c.nome;
        EXPECT_EQ(linha.rfind(prefixo, 0), 0u) << c.nome;
        EXPECT_EQ(log.substr(fim + 2), "15/03/2025 08:00:01-INFO-Class: C.m-mensagem: seguinte\r\n") << c.nome;
        const size_t marca = linha.find(MARCA_CORTE_LOG);
        if (!c.cortada) {
            EXPECT_EQ(linha, prefixo + c.mensagem) << c.nome;
            EXPECT_EQ(marca, std::string::npos) << c.nome;
            continue;
        }
        ASSERT_NE(marca, std::string::npos) << c.nome;
        const std::string inicio = linha.substr(prefixo.size(), marca - prefixo.size());
        EXPECT_EQ(inicio.size() % c.bytesUnidade, 0u) << c.nome << ": cut inside a character";
        EXPECT_EQ(inicio[0], c.unidade) << c.nome;
        EXPECT_GT(linha.size() + 2, MAX_LINHA_LOG - 64) << c.nome << ": the line keeps what fits";
        // The mark says how many bytes of the written line were left out.
        EXPECT_EQ(linha.substr(marca),
                  std::string(MARCA_CORTE_LOG) + std::to_string(prefixo.size() + c.escrita - marca) + " bytes]")
            << c.nome;
    }
}

TEST(Log, DaySwitchWritesToNewFileAndCleansBeforeCreatingIt) {
    TAmbienteTeste amb;
    TMomento agora = MomentoLocal(2025, 3, 15, 23, 59, 59);
    DefinirRelogio([&agora] { return agora; });
    TLog* log = TLog::GetInstance();
    log->INFO("A.b", "antes");
    // 30 older day files plus today's: the next day's first call trims to 30 before its file
    // exists. Another program's log in the same folder is neither counted nor deleted.
    for (int i = 0; i < 30; ++i) {
        std::string f = amb.Caminho("LOG/2024" + std::to_string(1001 + i) + ".txt");
        GravarArquivo(f, "x");
        DefineMtime(f, 1700000000 + i);
    }
    GravarArquivo(amb.Caminho("LOG/erp.txt"), "do ERP");
    DefineMtime(amb.Caminho("LOG/erp.txt"), 1000);
    agora = MomentoLocal(2025, 3, 16, 0, 0, 0);
    log->INFO("A.b", "depois");
    EXPECT_NE(LerArquivo(amb.Caminho("LOG/20250315.txt")).find("antes"), std::string::npos);
    EXPECT_EQ(LerArquivo(amb.Caminho("LOG/20250316.txt")),
              "16/03/2025 00:00:00-INFO-Class: A.b-mensagem: depois\r\n");
    EXPECT_EQ(log->getFilename(), "20250316.txt");
    // 31 files existed at the check: the oldest one went, then the new day's file was made.
    EXPECT_FALSE(fs::exists(amb.Caminho("LOG/20241001.txt")));
    EXPECT_TRUE(fs::exists(amb.Caminho("LOG/20241002.txt")));
    EXPECT_EQ(LerArquivo(amb.Caminho("LOG/erp.txt")), "do ERP");
    // A clock set back also switches the file.
    agora = MomentoLocal(2025, 3, 15, 12, 0, 0);
    log->INFO("A.b", "voltou");
    EXPECT_NE(LerArquivo(amb.Caminho("LOG/20250315.txt")).find("voltou"), std::string::npos);
}

TEST(Log, CleanupKeepsTheThirtyMostRecentlyModifiedDayFilesAndNothingElseOfOthers) {
    TAmbienteTeste amb;
    std::string pasta = amb.Caminho("LOG");
    fs::create_directories(pasta);
    // Day names sort opposite to their ages; other programs' .txt files, a hidden file, a
    // folder and a .log are neither counted nor deleted, however old.
    auto dia = [](int i) { return std::to_string(20250199 - i) + (i % 2 ? ".TXT" : ".txt"); };
    for (int i = 0; i < 35; ++i) {
        GravarArquivo(pasta + "/" + dia(i), "x");
        DefineMtime(pasta + "/" + dia(i), 1700000000 + i * 10);
    }
    const std::vector<std::string> alheios{"erp.txt", "2025010.txt", "202501011.txt", "2025010a.txt", ".oculto.txt",
                                           "outro.log"};
    for (const auto& a : alheios) {
        GravarArquivo(pasta + "/" + a, "x");
        DefineMtime(pasta + "/" + a, 1000);
    }
    fs::create_directories(pasta + "/20240101.txt");
    LimparLogsAntigos(pasta + "/");
    std::set<std::string> restantes;
    for (auto& e : fs::directory_iterator(pasta)) restantes.insert(e.path().filename().string());
    EXPECT_EQ(restantes.size(), 30u + alheios.size() + 1);
    for (int i = 0; i < 35; ++i) EXPECT_EQ(restantes.count(dia(i)), i >= 5 ? 1u : 0u) << dia(i);
    for (const auto& a : alheios) EXPECT_EQ(restantes.count(a), 1u) << a;
    // With 30 day files nothing more goes.
    LimparLogsAntigos(pasta + "/");
    size_t n = 0;
    for (auto& e : fs::directory_iterator(pasta)) { (void)e; ++n; }
    EXPECT_EQ(n, 30u + alheios.size() + 1);
}

TEST(Log, DeletedFileAndFolderAreMadeAgainByTheNextCall) {
    TAmbienteTeste amb;
    TLog* log = TLog::GetInstance();
    log->INFO("A.b", "um");
    fs::remove(amb.Caminho("LOG/" + log->getFilename()));
    log->INFO("A.b", "dois");
    EXPECT_NE(amb.LogDoDia().find("dois"), std::string::npos);
    EXPECT_EQ(amb.LogDoDia().find("um"), std::string::npos);
    fs::remove_all(amb.Caminho("LOG"));
    log->INFO("A.b", "tres");
    EXPECT_NE(amb.LogDoDia().find("tres"), std::string::npos);
}

TEST(Log, AFileThatCannotBeOpenedLosesOnlyThatLine) {
    TAmbienteTeste amb;
    TLog* log = TLog::GetInstance();
    std::string arq = amb.Caminho("LOG/" + log->getFilename());
    fs::create_directories(arq);  // a folder where the file should be: open fails, even for root
    log->INFO("A.b", "perdida");
    fs::remove(arq);
    log->INFO("A.b", "seguinte");
    EXPECT_EQ(amb.LogDoDia().find("perdida"), std::string::npos);
    EXPECT_NE(amb.LogDoDia().find("seguinte"), std::string::npos);
}

TEST(Log, LogFolderThatCannotBeMadeCostsLinesOnlyThenRecovers) {
    TAmbienteTeste amb;
    GravarArquivo(amb.Caminho("LOG"), "um arquivo no lugar da pasta");
    TLog* log = nullptr;
    ASSERT_NO_THROW(log = TLog::GetInstance());
    EXPECT_NO_THROW(log->INFO("A.b", "perdida"));
    EXPECT_EQ(LerArquivo(amb.Caminho("LOG")), "um arquivo no lugar da pasta");
    std::filesystem::remove(amb.Caminho("LOG"));
    log->INFO("A.b", "ok");
    EXPECT_EQ(amb.LogDoDia().find("perdida"), std::string::npos);
    EXPECT_NE(amb.LogDoDia().find("ok"), std::string::npos);
}

TEST(Log, ManyThreadsLoggingAtOnceKeepEveryLineWhole) {
    TAmbienteTeste amb;
    TLog* log = TLog::GetInstance();
    const int threads = 8, porThread = 300;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([log, t] {
            for (int i = 0; i < porThread; ++i)
                log->INFO("T" + std::to_string(t) + ".run", std::string(50 + i % 40, 'a' + t) + "#" + std::to_string(i));
        });
    for (auto& t : ts) t.join();
    std::string txt = amb.LogDoDia();
    std::regex linha(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d-INFO-Class: T(\d)\.run-mensagem: ([a-h])+#(\d+))");
    std::set<std::string> vistos;
    size_t ini = 0, n = 0;
    while (ini < txt.size()) {
        size_t fim = txt.find("\r\n", ini);
        ASSERT_NE(fim, std::string::npos);
        std::string l = txt.substr(ini, fim - ini);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, linha)) << l;
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
        vistos.insert(m[1].str() + "/" + m[3].str());
        ini = fim + 2;
        ++n;
    }
    EXPECT_EQ(n, size_t(threads * porThread));
    EXPECT_EQ(vistos.size(), size_t(threads * porThread));
}

TEST(Diretory, FoldersDerivedFromTheExecutableAndMadeWhenMissing) {
    TAmbienteTeste amb;
    TDiretory* d = TDiretory::GetInstance();
    const std::string s(1, SEPARADOR_PASTA);
    EXPECT_EQ(d->getLOCALAPLICACAO(), amb.dir + "/");
    EXPECT_EQ(d->getLOCALLOG(), amb.dir + "/LOG" + s);
    EXPECT_TRUE(fs::is_directory(amb.Caminho("LOG")));
    EXPECT_EQ(d->getLOCALRELATORIO(), amb.dir + "/RELATORIO" + s);
    EXPECT_EQ(d->getLOCALRELATORIOACBR(), amb.dir + "/RELATORIOACBR" + s);
    EXPECT_TRUE(fs::is_directory(amb.Caminho("RELATORIOACBR")));
    EXPECT_EQ(d->getLOCALDASHBORD(), amb.dir + "/Dashbord" + s + "pages" + s);
    EXPECT_FALSE(fs::exists(amb.Caminho("Dashbord")));
}
