#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "scan/ConferenciaArquivo.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "store/TabelaArquivos.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"
#include "support/SistemaTeste.h"
#include "Envios.h"

namespace fs = std::filesystem;

namespace {

// The tests put the level word, INFO or ERRO, directly before these prefixes, so a match fixes the
// level, the origin and the text together.
const char* const CLASSE_PASTA = "-Class: TProcessa.ProcessaPasta-mensagem: ";
const char* const CLASSE_ARQ = "-Class: TForm1.ListFilesFolder-mensagem: ";

// GoogleTest builds a new fixture for each test, so the counters of w and the recorded uploads
// start afresh. The members are built before SetUp runs, so w exists before the store, portal
// address and key are configured.
class PassoPastas : public ::testing::Test {
protected:
    void SetUp() override {
        // A frozen clock gives the same stamp throughout a test, which lets window lines be
        // compared whole with Carimbo().
        DefinirRelogio([] { return std::chrono::system_clock::from_time_t(1700000000); });
        amb.UsaBancoLocalSQLite();
        SetUrlPortal(portal.Url());
        SetChavePortal("chave-do-contador");
    }

    // The id is the identity the document carries and defaults to the relative path, so Enviados()
    // can be compared with file names. Passing the same id for two paths gives them the same
    // content, as the test with "igual" needs.
    std::string Doc(const std::string& rel, const std::string& id = "") {
        const std::string p = amb.Caminho(rel);
        GravarArquivo(p, DocumentoTeste(id.empty() ? rel : id));
        return p;
    }

    // Route of each upload that arrived, by the document it carried.
    std::multimap<std::string, std::string> Enviados() const { return EnviosPorDocumento(portal); }

    std::string Log() const { return amb.LogDoDia(); }

    TAmbienteTeste amb;
    TPortalTeste portal;
    // Must stay declared before w, which is constructed from it; members are built in declaration
    // order and destroyed in reverse.
    TJanelaGravadora janela;
    TProcessa w{janela};
};

TEST_F(PassoPastas, NameFiltersOfKindTenDotAndDepth) {
    // Each name probes one rule. 2-SIT.xml shows that the case of the ending's name part is
    // ignored, while 5-sit.XML shows that the extension must be lower case. 3-ped-sit.xml stays
    // out although it also finishes in -sit.xml. A leading dot excludes a file, and on a folder it
    // excludes what lies inside.
    for (const char* n : {"s/1-pro-lot.xml", "s/2-SIT.xml", "s/3-ped-sit.xml", "s/4-nfe.xml", "s/5-sit.XML",
                          "s/.6-sit.xml", "s/.oculta/7-sit.xml", "s/a/b/c/8-sit.xml", "s/9-sit.xml.bak", "s/10-sit"})
        Doc(n);
    w.ProcessaPasta(amb.Caminho("s"), 10, "status_upload_xml");
    const std::multimap<std::string, std::string> esperado = {{"s/1-pro-lot.xml", "/api/docs/status/upload"},
                                                              {"s/2-SIT.xml", "/api/docs/status/upload"},
                                                              {"s/a/b/c/8-sit.xml", "/api/docs/status/upload"}};
    EXPECT_EQ(Enviados(), esperado);
    EXPECT_EQ(w.FTotEnviados, 3);
    // Files dropped by the name filter are not failures or invalid files; they leave the counters
    // untouched.
    EXPECT_EQ(w.FTotJaEnviados + w.FTotFalhas + w.FTotInvalidos, 0);
    EXPECT_NE(Log().find(std::string("INFO") + CLASSE_ARQ + "ARQUIVO: " + amb.Caminho("s") + "/a/b/c/8-sit.xml ENVIADO.\r\n"),
              std::string::npos);
}

TEST_F(PassoPastas, KindZeroTakesEveryLowerCaseXml) {
    // (Another name than NOTA's in lower case: on Windows the two would be one file.)
    for (const char* n : {"z/NOTA.XML", "z/outra.xml", "z/x.txt", "z/y.Xml", "z/sub/.z.xml", "z/sub/w.xml"}) Doc(n);
    w.ProcessaPasta(amb.Caminho("z"), 0, "nfenfce_upload_xml_1");
    // Upper and mixed case extensions, the .txt file and the dot file in the subfolder are all
    // left out, so two of the six files go up.
    const std::multimap<std::string, std::string> esperado = {{"z/outra.xml", "/api/docs/nfenfce/upload"},
                                                              {"z/sub/w.xml", "/api/docs/nfenfce/upload"}};
    EXPECT_EQ(Enviados(), esperado);
    // A kind with one ending takes only that ending.
    portal.Limpar();
    // The records of the first pass have just been cleared, so the equality below covers this pass
    // alone. The two names differ only in the document type within the ending.
    Doc("e/35-procEventoCTe.xml");
    Doc("e/35-procEventoNFe.xml");
    w.ProcessaPasta(amb.Caminho("e"), 4, "events_upload_cte_xml_1");
    EXPECT_EQ(Enviados(), (std::multimap<std::string, std::string>{
                              {"e/35-procEventoCTe.xml", "/api/docs/eventos/cte/upload"}}));
}

TEST_F(PassoPastas, ListWithEmptyAndBlankPieces) {
    Doc("A/a.xml");
    Doc("B/b.xml");
    const std::string A = amb.Caminho("A"), B = amb.Caminho("B");
    // Split at the semicolons this gives six pieces: a blank, A, a blank, a tab, B with blanks
    // around it, and an empty one. Blank pieces are skipped silently as long as a real folder is
    // present.
    w.ProcessaCampo(" ;" + A + "; ;\t;  " + B + " ;", 0, "nfenfce_upload_xml_1");
    const std::string log = Log();
    EXPECT_EQ(Contar(log, "PROCESSANDO :"), 2);
    ASSERT_NE(log.find("PROCESSANDO :" + A + "\r\n"), std::string::npos) << log;
    EXPECT_LT(log.find("PROCESSANDO :" + A + "\r\n"), log.find("PROCESSANDO :" + B + "\r\n"));
    EXPECT_EQ(Contar(log, "nao preenchida"), 0);
    EXPECT_EQ(w.FTotEnviados, 2);

    // Three blank pieces yield a single notice for the whole field, not one per piece.
    w.ProcessaCampo(" ; ;\t", 3, "events_upload_nfenfce_xml_1");
    EXPECT_EQ(Contar(Log(), std::string("INFO") + CLASSE_PASTA +
                                "AVISO: pasta \"events_upload_nfenfce_xml_1\" nao preenchida na configuracao - ignorada.\r\n"),
              1);
    const auto linhas = janela.Linhas();
    // Stops the test before end() - 2 could step outside a shorter vector.
    ASSERT_GE(linhas.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(linhas.end() - 2, linhas.end()),
              (std::vector<std::string>{Carimbo() + " - Aviso: pasta \"events_upload_nfenfce_xml_1\" nao preenchida "
                                                    "na configuracao - ignorada.",
                                        ""}));
    // Still the two from the first call: the total carries over and an unfilled field adds
    // nothing.
    EXPECT_EQ(w.FTotEnviados, 2);
}

TEST_F(PassoPastas, MissingFolderCountsNothingAndDoesNotStop) {
    Doc("B/b.xml");
    const std::string falta = amb.Caminho("nao-existe"), B = amb.Caminho("B");
    // An ordinary file named where a folder is expected gets the same notice as a missing folder.
    GravarArquivo(amb.Caminho("arquivo-comum"), "x");
    w.ProcessaCampo(falta + ";" + amb.Caminho("arquivo-comum") + ";" + B, 0, "nfe_upload_xml_1");
    EXPECT_NE(Log().find(std::string("ERRO") + CLASSE_PASTA + "PASTA: " + falta +
                         " (campo \"nfe_upload_xml_1\") - NÃO EXISTE.\r\n"),
              std::string::npos);
    const auto linhas = janela.Linhas();
    // Each of the two notices takes two window lines, the text and an empty one, so four must
    // exist before they are indexed.
    ASSERT_GE(linhas.size(), 4u);
    EXPECT_EQ(linhas[0], Carimbo() + " - Aviso: a pasta do campo \"nfe_upload_xml_1\" não existe: " + falta);
    EXPECT_EQ(linhas[1], "");
    EXPECT_EQ(linhas[2], Carimbo() + " - Aviso: a pasta do campo \"nfe_upload_xml_1\" não existe: " +
                             amb.Caminho("arquivo-comum"));
    EXPECT_EQ(w.FTotEnviados, 1);
    // The failure counters are about files, so a folder that can't be found leaves them at zero.
    EXPECT_EQ(w.FTotFalhas + w.FTotInvalidos + w.FTotJaEnviados, 0);
}

TEST_F(PassoPastas, InvalidFileLeavesTheFolderWithPendingWork) {
    const std::string p = amb.Caminho("inv");
    // NFe is never closed before nfeProc ends, so the document is not well formed.
    GravarArquivo(p + "/quebrado.xml", "<nfeProc><NFe></nfeProc>");
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_2");
    const std::string log = Log();
    EXPECT_NE(log.find(std::string("ERRO") + CLASSE_ARQ + "ARQUIVO: " + p + "/quebrado.xml XML INVÁLIDO.\r\n"),
              std::string::npos) << log;
    // One invalid file is enough to turn the folder's closing line from INFO wording into an ERRO
    // line with pending work.
    EXPECT_NE(log.find(std::string("ERRO") + CLASSE_PASTA + "LEITURA CONCLUIDA COM PENDENCIAS: " + p +
                       " - 0 enviado(s), 0 ja enviado(s) antes, 1 invalido(s), 0 com falha.\r\n"),
              std::string::npos) << log;
    // The window's closing text stays the same despite the pending work; there the invalid file
    // shows only in the counts.
    EXPECT_EQ(janela.Linhas(), (std::vector<std::string>{Carimbo() + " - Iniciando leitura: " + p,
                                                         Carimbo() + " - Leitura concluída: " + p,
                                                         "0 Novos enviados, 0 já enviados antes - 1 inválidos, 0 com falhas",
                                                         ""}));
    EXPECT_EQ(w.FTotInvalidos, 1);
    EXPECT_EQ(portal.Quantidade(), 0u);
}

TEST_F(PassoPastas, RefusalCountsAFailureAndGoesUpNextTime) {
    const std::string p = amb.Caminho("r");
    Doc("r/a.xml");
    // The HTTP status is 200 here too. Success is decided by msg in the body, where "100" is the
    // accepted answer used further down.
    portal.Responder(200, "{\"msg\":\"chave invalida\"}");
    w.ProcessaPasta(p, 8, "nfse_upload_xml");
    EXPECT_EQ(w.FPastaFalhas, 1);
    EXPECT_NE(Log().find("LEITURA CONCLUIDA COM PENDENCIAS: " + p +
                         " - 0 enviado(s), 0 ja enviado(s) antes, 0 invalido(s), 1 com falha."),
              std::string::npos);
    // A refused file must not be recorded as sent for its hash and kind, or the next pass would
    // skip it.
    EXPECT_FALSE(JaEnviado(w.FArmazem, HashArquivo(p + "/a.xml"), 8));

    portal.Responder(200, "{\"msg\":\"100\"}");
    w.ProcessaPasta(p, 8, "nfse_upload_xml");
    EXPECT_EQ(w.FPastaEnviados, 1);
    // The folder counter starts again with the second pass, while the totals below keep one
    // failure and one success.
    EXPECT_EQ(w.FPastaFalhas, 0);
    EXPECT_TRUE(JaEnviado(w.FArmazem, HashArquivo(p + "/a.xml"), 8));
    // Both attempts reached the portal with the same document; the multimap keeps both entries
    // under one key.
    EXPECT_EQ(Enviados().size(), 2u);
    EXPECT_EQ(w.FTotEnviados, 1);
    EXPECT_EQ(w.FTotFalhas, 1);
}

// A file past one of the check's bounds is invalid, with a line that names the bound
// before the usual one, and the rest of the folder goes on.
TEST_F(PassoPastas, FilePastACheckBoundIsInvalidWithTheBoundInTheLog) {
    const std::string p = amb.Caminho("lim");
    Doc("lim/bom.xml");
    std::string fundo;
    // The 300 levels are all properly closed, so the file is well formed and fails on depth alone,
    // 300 being above 256.
    for (int i = 0; i < 300; ++i) fundo += "<a>";
    for (int i = 0; i < 300; ++i) fundo += "</a>";
    GravarArquivo(p + "/fundo.xml", fundo);
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaInvalidos, 1);
    EXPECT_EQ(w.FPastaEnviados, 1);
    const std::string log = Log();
    // The expected text spans two adjacent lines, which proves their order and that nothing comes
    // between them. The first 19 characters of the log serve as the second line's stamp, which
    // works because the clock is frozen.
    EXPECT_NE(log.find(std::string("ERRO") + CLASSE_ARQ + "ARQUIVO: " + p +
                       "/fundo.xml FORA DOS LIMITES DO EXAME DE XML: PROFUNDIDADE ACIMA DE 256 NIVEIS.\r\n" +
                       log.substr(0, 19) + "-ERRO" + CLASSE_ARQ + "ARQUIVO: " + p + "/fundo.xml XML INVÁLIDO.\r\n"),
              std::string::npos)
        << log;
    // A file that is merely malformed gets no such line.
    EXPECT_EQ(Contar(log, "FORA DOS LIMITES"), 1);
}

#ifndef _WIN32
// FIFOs, devices, links to them and to kernel interfaces, named like XML files, are counted
// failures and are never opened: opening a device can act on it, and a FIFO's open can
// block. Each special file of the test's own is watched for opens (inotify) while the pass
// runs.
TEST_F(PassoPastas, SpecialFilesAndLinksToThemAreNeverOpened) {
    const std::string p = amb.Caminho("esp");
    Doc("esp/bom.xml");
    // Targets here lie outside the scanned folder, so the pass can reach them only through the
    // links.
    const std::string fora = amb.Caminho("fora");
    fs::create_directories(fora);
    ASSERT_EQ(::mkfifo((p + "/fila.xml").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((fora + "/fila").c_str(), 0644), 0);
    // Creating a device node needs privilege, and the test stops here without it. Nodes made for
    // the test have their own inodes, so other programs using the system's devices raise no events
    // on the watches.
    ASSERT_EQ(::mknod((p + "/zero.xml").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0) << std::strerror(errno);
    ASSERT_EQ(::mknod((fora + "/nulo").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    fs::create_symlink(fora + "/fila", p + "/link-fila.xml");
    fs::create_symlink(fora + "/nulo", p + "/link-nulo.xml");
    fs::create_symlink("/dev/zero", p + "/link-dev-zero.xml");
    // A relative target is resolved from the link's own folder, so this one leads to the zero.xml
    // beside it.
    fs::create_symlink("zero.xml", p + "/link-relativo.xml");
    // A kernel interface that calls itself a regular file (reading /proc/kmsg takes the
    // kernel's messages away from the system log).
    fs::create_symlink("/proc/version", p + "/link-proc.xml");

    // Non-blocking, so the read loop after the pass ends once the queue is empty instead of
    // waiting for an event.
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    std::map<int, std::string> vigiados;
    // A watch belongs to the inode, so an open made through a link is seen on its target. The
    // watches must be in place before the pass starts.
    for (const std::string& alvo : {p + "/fila.xml", p + "/zero.xml", fora + "/fila", fora + "/nulo"}) {
        const int wd = ::inotify_add_watch(in, alvo.c_str(), IN_OPEN);
        ASSERT_GE(wd, 0) << alvo;
        vigiados[wd] = alvo;
    }

    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");

    std::set<std::string> abertos;
    alignas(inotify_event) char buf[4096];
    // Events vary in length: each is a fixed header followed by len bytes of name, so the step
    // adds both.
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
        for (char* q = buf; q < buf + n; q += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(q)->len)
            abertos.insert(vigiados[reinterpret_cast<inotify_event*>(q)->wd]);
    ::close(in);
    EXPECT_EQ(abertos, std::set<std::string>{}) << "special files opened by the pass";

    EXPECT_EQ(w.FPastaEnviados, 1);
    // Two special files plus five links make seven; bom.xml is the one upload, showing that the
    // pass carries on.
    EXPECT_EQ(w.FPastaFalhas, 7);
    EXPECT_EQ(w.FPastaInvalidos, 0);
    const std::string log = Log();
    for (const char* n : {"fila.xml", "zero.xml", "link-fila.xml", "link-nulo.xml", "link-dev-zero.xml",
                          "link-relativo.xml", "link-proc.xml"})
        EXPECT_NE(log.find("ARQUIVO: " + p + "/" + n + " PULADO (não é um arquivo comum) - a varredura continua nos demais."),
                  std::string::npos)
            << n << "\n" << log;
}
#endif

TEST_F(PassoPastas, UnreadableOrGoneIsACountedFailureAndDoesNotHang) {
    const std::string p = amb.Caminho("f");
    Doc("f/bom.xml");
    // Counts the obstacles that could really be set up, since these depend on the platform and on
    // the user running the test.
    int esperadas = 0;
    const bool comLink = CriaLinkArquivo(p + "/nao-existe.xml", p + "/quebrado.xml");
    // Adds one if the dangling link was created and zero otherwise.
    esperadas += comLink;
#ifdef _WIN32
    // Another program holds it without sharing it.
    Doc("f/travado.xml");
    // Holds the file until the test body ends, so it is still locked while the pass runs.
    TArquivoAberto trava(p + "/travado.xml", TArquivoAberto::TModo::Exclusivo);
    const std::string ilegivel = "travado.xml PULADO (não foi possível abrir o arquivo: o arquivo está em uso por outro "
                                 "processo) - a varredura continua nos demais.";
    ++esperadas;
#else
    // Opening a FIFO for reading blocks while it has no writer, so a pass that simply opened it
    // would hang here.
    ASSERT_EQ(mkfifo((p + "/fila.xml").c_str(), 0644), 0);
    const std::string ilegivel = "fila.xml PULADO (não é um arquivo comum) - a varredura continua nos demais.";
    ++esperadas;
    if (geteuid() != 0) {  // the superuser reads a file whatever its mode
        Doc("f/trancado.xml");
        chmod((p + "/trancado.xml").c_str(), 0);
        ++esperadas;
    }
#endif
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaFalhas, esperadas);
    EXPECT_EQ(w.FPastaEnviados, 1);
    const std::string log = Log();
    // One log line per skipped file, matching the failure counter.
    EXPECT_EQ(Contar(log, " PULADO ("), esperadas);
    if (comLink) {
        EXPECT_NE(log.find("ARQUIVO: " + p + "/quebrado.xml PULADO (não foi possível abrir o arquivo: " +
                           MOTIVO_SEM_ARQUIVO + ") - a varredura continua nos demais.\r\n"),
                  std::string::npos) << log;
    }
    EXPECT_NE(log.find("ARQUIVO: " + p + "/" + ilegivel), std::string::npos) << log;
}

TEST_F(PassoPastas, FileThatVanishesDuringTheCycle) {
    const std::string p = amb.Caminho("v");
    for (int i = 0; i < 5; ++i) Doc("v/" + std::to_string(i) + ".xml");
    // While the first upload is on the wire, every other file goes away. One upload at a
    // time: the walk reaches the other files only after the first answer.
    w.FUploadsSimultaneos = 1;
    // The answer deletes all five files, including the one being sent, whose content has already
    // left. That gives one upload and four files that can no longer be opened.
    portal.ResponderCom([p](const TRequisicaoTeste&) {
        for (int i = 0; i < 5; ++i) fs::remove(p + "/" + std::to_string(i) + ".xml");
        return TRespostaTeste{};
    });
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaEnviados, 1);
    EXPECT_EQ(w.FPastaFalhas, 4);
    EXPECT_EQ(Contar(Log(), std::string("(não foi possível abrir o arquivo: ") + MOTIVO_SEM_ARQUIVO + ")"), 4);
}

TEST_F(PassoPastas, LinkLoopEnds) {
    const std::string p = amb.Caminho("l");
    Doc("l/a.xml");
    Doc("l/sub/b.xml");
    // The three links cover a relative way back to the top, an absolute one, and a second route to
    // sub from above.
    CriaLinkPasta("..", p + "/sub/volta");
    CriaLinkPasta(p, p + "/sub/absoluto");
    CriaLinkPasta(p + "/sub", p + "/atalho");
    w.ProcessaPasta(p, 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaEnviados, 2);
    // A second visit to a file would show up here as already sent, so zero means each document was
    // met once.
    EXPECT_EQ(w.FPastaJaEnviados, 0);
    EXPECT_EQ(Enviados().size(), 2u);
}

TEST_F(PassoPastas, FolderByLinkAndAnotherLinkToTheSameFolder) {
    Doc("real/a.xml");
    CriaLinkPasta(amb.Caminho("real"), amb.Caminho("link"));
    // Repeated folders are avoided within one pass, not across the list: the second entry reads
    // a.xml again and finds it already sent.
    w.ProcessaCampo(amb.Caminho("link") + ";" + amb.Caminho("real"), 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FTotEnviados, 1);
    EXPECT_EQ(w.FTotJaEnviados, 1);
    // The log keeps the path through the link as configured, not the folder it resolves to.
    EXPECT_NE(Log().find("ARQUIVO: " + amb.Caminho("link") + "/a.xml ENVIADO."), std::string::npos);
}

TEST_F(PassoPastas, PathIsTheConfiguredFolderPlusSlashPlusName) {
    Doc("raiz/sub/a.xml");
    // The trailing slash is kept and another is added, so the logged path has two slashes after
    // raiz. Paths are joined as text, without tidying.
    const std::string configurada = amb.Caminho("raiz") + "/";
    w.ProcessaPasta(configurada, 0, "nfenfce_upload_xml_1");
    EXPECT_NE(Log().find("ARQUIVO: " + configurada + "/sub/a.xml ENVIADO.\r\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("LEITURA CONCLUIDA: " + configurada +
                         " - 1 enviado(s), 0 ja enviado(s) antes, 0 invalido(s), 0 com falha.\r\n"),
              std::string::npos);
    // Index 2 is the summary, after the lines for the start and the end of the reading.
    EXPECT_EQ(janela.Linhas()[2], "1 Novos enviados, 0 já enviados antes - 0 inválidos, 0 com falhas");
}

TEST_F(PassoPastas, SameContentInAnotherKindGoesUpAgain) {
    // Both files carry the same content, but the record of sent files is kept per hash and kind,
    // so the second pass doesn't take its file as already sent.
    Doc("n/a.xml", "igual");
    Doc("s/a.xml", "igual");
    w.ProcessaPasta(amb.Caminho("n"), 0, "nfenfce_upload_xml_1");
    w.ProcessaPasta(amb.Caminho("s"), 8, "nfse_upload_xml");
    EXPECT_EQ(Enviados(), (std::multimap<std::string, std::string>{{"igual", "/api/docs/nfenfce/upload"},
                                                                   {"igual", "/api/docs/nfse/upload"}}));
}

TEST_F(PassoPastas, StoreFailureIsCountedPerFile) {
    Doc("d/a.xml");
    Doc("d/b.xml");
    // w already exists at this point, so the test relies on the connection being made during the
    // pass and not when w is built.
    BancoLocal.DriverID = "";
    w.ProcessaPasta(amb.Caminho("d"), 0, "nfenfce_upload_xml_1");
    EXPECT_EQ(w.FPastaFalhas, 2);
    // When the store can't be consulted the file is not uploaded; each one is counted as a failure
    // and the pass goes on to the next.
    EXPECT_EQ(portal.Quantidade(), 0u);
    EXPECT_EQ(Contar(Log(), "PULADO (Conexão não criada: driver de banco de dados não informado (DriverID vazio).)"), 2);
}

}  // namespace
