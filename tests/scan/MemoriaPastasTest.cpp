// The folder pass's memory of file states: an unchanged file answers from it, anything that
// changed is read again, and the results are those of a pass that reads every file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "erp/EstadoErp.h"
#include "platform/Disco.h"
#include "platform/Relogio.h"
#include "portal/uFileUploadXML.h"
#include "scan/ConferenciaArquivo.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "scan/Vigilancia.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "store/Connection.h"
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

namespace {

// The same document, still of the same size, cut so that it is no longer well-formed.
std::string Quebrado(const std::string& id) {
    std::string d = DocumentoTeste(id);
    d.back() = 'x';
    return d;
}

std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> r;
    size_t ini = 0;
    for (size_t p; (p = texto.find("\r\n", ini)) != std::string::npos; ini = p + 2) r.push_back(texto.substr(ini, p - ini));
    return r;
}

int Contar(const std::vector<std::string>& linhas, const std::string& trecho) {
    int n = 0;
    for (const auto& l : linhas) n += l.find(trecho) != std::string::npos;
    return n;
}

// Writes new bytes into the file and gives it back its access and modification times.
void ReescreveComMesmaHora(const std::string& caminho, const std::string& conteudo) {
    ASSERT_EQ(conteudo.size(), fs::file_size(CaminhoFs(caminho)));
    const int64_t mtime = MtimeNanos(caminho);
    GravarArquivo(caminho, conteudo);
    DefineMtimeNanos(caminho, mtime);
    ASSERT_EQ(MtimeNanos(caminho), mtime);
}

// Puts another file of the same size and times in the path's place, by rename.
void TrocaPorRenomear(const std::string& caminho, const std::string& conteudo) {
    ASSERT_EQ(conteudo.size(), fs::file_size(CaminhoFs(caminho)));
    const int64_t mtime = MtimeNanos(caminho);
    const std::string temp = caminho + ".novo";
    GravarArquivo(temp, conteudo);
    DefineMtimeNanos(temp, mtime);
    fs::rename(CaminhoFs(temp), CaminhoFs(caminho));
    ASSERT_EQ(MtimeNanos(caminho), mtime);
}

#ifdef _WIN32
// What the pass says of the file another program holds without sharing it.
const std::string MOTIVO_ILEGIVEL = "não foi possível abrir o arquivo: o arquivo está em uso por outro processo";
#else
// What the pass says of the FIFO put in a file's place.
const std::string MOTIVO_ILEGIVEL = "não é um arquivo comum";
#endif

void Executa(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.ExecSQL();
}

std::vector<std::pair<std::string, std::string>> LinhasArquivos() {
    TConnection c = TConnection::Local();
    c.Query.SQL = "select path, hash from arquivos order by path, hash";
    c.Query.Open();
    std::vector<std::pair<std::string, std::string>> r;
    for (; !c.Query.Eof(); c.Query.Next())
        r.emplace_back(c.Query.FieldByName("path").AsString(), c.Query.FieldByName("hash").AsString());
    return r;
}

void RestauraArquivos(const std::vector<std::pair<std::string, std::string>>& linhas) {
    TConnection c = TConnection::Local();
    c.Query.SQL = "delete from arquivos";
    c.Query.ExecSQL();
    c.Query.SQL = "insert into arquivos (path, hash) values (:path, :hash)";
    for (const auto& [path, hash] : linhas) {
        c.Query.ParamByName("path", path);
        c.Query.ParamByName("hash", hash);
        c.Query.ExecSQL();
    }
}

// The paths whose states the store remembers.
std::set<std::string> Lembrados() {
    TConnection c = TConnection::Local();
    c.Query.SQL = "select caminho from estado_arquivos";
    c.Query.Open();
    std::set<std::string> r;
    for (; !c.Query.Eof(); c.Query.Next()) r.insert(c.Query.FieldByName("caminho").AsString());
    return r;
}

// What one cycle did, as far as anyone outside can tell.
struct TResultado {
    std::multiset<std::pair<std::string, std::string>> envios;  // (content, route)
    std::vector<std::string> log;                               // lines added to the day's log
    std::vector<std::string> tela;                              // log-view lines
    int e = 0, j = 0, i = 0, f = 0;
    bool operator==(const TResultado&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TResultado& r) {
    o << r.e << " enviados, " << r.j << " ja, " << r.i << " invalidos, " << r.f << " falhas\n";
    for (const auto& [c, rota] : r.envios) o << "  envio " << rota << " " << c << "\n";
    for (const auto& l : r.log) o << "  log " << l << "\n";
    return o;
}

class MemoriaPastas : public ::testing::Test {
protected:
    void SetUp() override {
        // One fixed moment, later than any file these tests write by more than the
        // recent-change window: the remembered states are trusted, and the log lines of
        // two cycles can be compared as they are.
        const auto agora = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        momento = agora + std::chrono::seconds(60);
        DefinirRelogio([this] { return momento; });
        amb.UsaBancoLocalSQLite();
        amb.Config("WEBSERVICE", "Url", portal.Url());
        amb.Config("WEBSERVICE", "Key", "chave-do-contador");
    }

    void TearDown() override { DesativaVigilancia(); }

    // A document written a minute ago, as the file system tells time: its state, once
    // recorded, is past the recent-change window.
    std::string Doc(const std::string& rel, const std::string& conteudo) {
        GravarArquivo(amb.Caminho(rel), conteudo);
        fs::last_write_time(amb.Caminho(rel), fs::file_time_type::clock::now() - std::chrono::seconds(60));
        return amb.Caminho(rel);
    }

    TResultado Ciclo() {
        portal.Limpar();
        const size_t antes = amb.LogDoDia().size();
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.Execute();
        TResultado r;
        for (const auto& q : portal.Requisicoes())
            if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO)) r.envios.emplace(f->conteudo, q.caminho);
        r.log = Linhas(amb.LogDoDia().substr(antes));
        r.tela = janela.Linhas();
        r.e = ciclo.FTotEnviados;
        r.j = ciclo.FTotJaEnviados;
        r.i = ciclo.FTotInvalidos;
        r.f = ciclo.FTotFalhas;
        return r;
    }

    TMomento momento;
    TAmbienteTeste amb;
    TPortalTeste portal;
};

const std::string NFE = "/api/docs/nfenfce/upload";

TEST_F(MemoriaPastas, TreeChangedBetweenCyclesGivesTheSameAsReadingAll) {
    const std::string n = amb.Caminho("nfe");
    for (const auto& [rel, id] : std::vector<std::pair<std::string, std::string>>{
             {"nfe/a.xml", "a-1"}, {"nfe/b.xml", "b-1"}, {"nfe/sub/c.xml", "c-1"}, {"nfe/d.xml", "d-1"},
             {"nfe/e.xml", "e-1"}, {"nfe/f.xml", "f-1"}, {"nfe/i.xml", "i-1"}, {"nfe/sub/copia-de-a.xml", "a-1"},
             {"sit/1-sit.xml", "s-1"}, {"sit/2-ped-sit.xml", "s-2"}})
        Doc(rel, DocumentoTeste(id));
    Doc("nfe/g.xml", Quebrado("g-1"));
    Doc("nfe/h.xml", Quebrado("h-1"));
    amb.Config("DATA", "nfenfce_upload_xml_1", n);
    amb.Config("DATA", "status_upload_xml", amb.Caminho("sit"));

    const TResultado primeiro = Ciclo();
    EXPECT_EQ(primeiro.e, 8);
    EXPECT_EQ(primeiro.j, 1);
    EXPECT_EQ(primeiro.i, 2);

    // Every way a file can change under the agent.
    ReescreveComMesmaHora(n + "/b.xml", DocumentoTeste("b-2"));   // new bytes, same size and times
    fs::last_write_time(CaminhoFs(n + "/sub/c.xml"), fs::file_time_type::clock::now());  // touched
    TrocaPorRenomear(n + "/d.xml", DocumentoTeste("d-2"));        // replaced by rename
#ifdef _WIN32
    // Cannot be read: changed, and now held by another program without sharing.
    GravarArquivo(n + "/e.xml", DocumentoTeste("e-2"));
    TArquivoAberto travado(n + "/e.xml", TArquivoAberto::TModo::Exclusivo);
#else
    ASSERT_EQ(::unlink((n + "/e.xml").c_str()), 0);          // cannot be read: a FIFO in its place
    ASSERT_EQ(::mkfifo((n + "/e.xml").c_str(), 0644), 0);
#endif
    ASSERT_TRUE(fs::remove(CaminhoFs(n + "/f.xml")));             // deleted
    ReescreveComMesmaHora(n + "/h.xml", DocumentoTeste("h-1"));   // malformed, now well-formed
    ReescreveComMesmaHora(n + "/i.xml", Quebrado("i-1"));    // well-formed, now malformed
    Doc("nfe/k.xml", DocumentoTeste("k-1"));                      // new

    const auto enviadosAntes = LinhasArquivos();
    const TResultado lembrando = Ciclo();
    // The memory follows the tree: the deleted file and the one that could not be read
    // are forgotten, the new one is known.
    const std::set<std::string> lembrados = Lembrados();
    EXPECT_EQ(lembrados.count(n + "/f.xml"), 0u);
    EXPECT_EQ(lembrados.count(n + "/e.xml"), 0u);
    EXPECT_EQ(lembrados.count(n + "/k.xml"), 1u);
    EXPECT_EQ(lembrados.size(), 10u);  // 9 under nfe, 1-sit.xml

    // The same cycle again from the same store, without any memory of file states.
    RestauraArquivos(enviadosAntes);
    Executa("drop table estado_arquivos");
    const TResultado lendoTudo = Ciclo();

    EXPECT_EQ(lembrando, lendoTudo);
    EXPECT_EQ(lembrando.envios, (std::multiset<std::pair<std::string, std::string>>{
                                    {DocumentoTeste("b-2"), NFE}, {DocumentoTeste("d-2"), NFE},
                                    {DocumentoTeste("h-1"), NFE}, {DocumentoTeste("k-1"), NFE}}));
    EXPECT_EQ(lembrando.e, 4);
    EXPECT_EQ(lembrando.j, 4);  // a, c, the copy of a, 1-sit
    EXPECT_EQ(lembrando.i, 2);  // g, i
    EXPECT_EQ(lembrando.f, 1);  // e
    EXPECT_EQ(Contar(lembrando.log, "ARQUIVO: " + n + "/g.xml XML INVÁLIDO."), 1);
    EXPECT_EQ(Contar(lembrando.log, "ARQUIVO: " + n + "/i.xml XML INVÁLIDO."), 1);
    EXPECT_EQ(Contar(lembrando.log, "ARQUIVO: " + n + "/e.xml PULADO (" + MOTIVO_ILEGIVEL + ")"), 1);

    // Nothing changed since: the third cycle answers every file from memory, invalid
    // ones included, and still says so.
    const TResultado terceiro = Ciclo();
    EXPECT_TRUE(terceiro.envios.empty());
    EXPECT_EQ(terceiro.j, 8);
    EXPECT_EQ(terceiro.i, 2);
    EXPECT_EQ(terceiro.f, 1);
    EXPECT_EQ(Contar(terceiro.log, " XML INVÁLIDO."), 2);
}

// A walk holds the remembered states of the folders it is in, never those of the whole
// tree: the deepest chain of folders here holds 2 + 20 + 20 of the tree's 142 files.
TEST_F(MemoriaPastas, WalkHoldsTheStatesOfTheFoldersItIsInOnly) {
    Doc("m/r1.xml", DocumentoTeste("r1"));
    Doc("m/r2.xml", DocumentoTeste("r2"));
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 20; ++i) {
            const std::string id = std::to_string(p) + "-" + std::to_string(i);
            Doc("m/s" + std::to_string(p) + "/" + id + ".xml", DocumentoTeste(id));
            if (p == 3) Doc("m/s3/n/" + id + ".xml", DocumentoTeste("n" + id));
        }
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("m"));
    EXPECT_EQ(Ciclo().e, 142);
    EXPECT_EQ(Lembrados().size(), 142u);

    TEstadoPasta::ZeraMaximoEmMemoria();
    const TResultado morno = Ciclo();
    EXPECT_EQ(morno.j, 142);
    EXPECT_TRUE(morno.envios.empty());
    EXPECT_EQ(TEstadoPasta::MaximoEmMemoria(), 42u);
}

// What was sent is what `arquivos` holds when the file is looked up: a content that another
// agent on the same store recorded while this cycle ran is not sent again, even to a
// folder this cycle reaches later.
TEST_F(MemoriaPastas, ContentRecordedByAnotherAgentDuringTheCycleIsNotSentAgain) {
    Doc("um/a.xml", DocumentoTeste("a"));
    Doc("dois/b.xml", DocumentoTeste("b"));
    Doc("dois/c.xml", DocumentoTeste("c"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("um"));
    amb.Config("DATA", "nfenfce_upload_xml_2", amb.Caminho("dois"));
    // While a.xml goes up, the other agent records b.xml's content.
    portal.ResponderCom([&](const TRequisicaoTeste& q) {
        const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO);
        if (f && f->conteudo == DocumentoTeste("a")) {
            TConnection c = TConnection::Local();
            c.Query.SQL = "insert into arquivos (path, hash) values (:p, :h)";
            c.Query.ParamByName("p", "api/docs/nfenfce/upload");
            c.Query.ParamByName("h", HashArquivo(amb.Caminho("dois/b.xml")));
            c.Query.ExecSQL();
        }
        return TRespostaTeste();
    });
    const TResultado r = Ciclo();
    portal.ResponderCom({});
    EXPECT_EQ(r.envios, (std::multiset<std::pair<std::string, std::string>>{{DocumentoTeste("a"), NFE},
                                                                            {DocumentoTeste("c"), NFE}}));
    EXPECT_EQ(r.e, 2);
    EXPECT_EQ(r.j, 1);
}

// The remembered states follow the tree: those under a sub-folder that went away, or was
// renamed, go with it; those under a hidden folder that a setting of its own names stay, as
// do those the walk never takes.
TEST_F(MemoriaPastas, StatesOfAFolderThatWentAwayGoWithIt) {
    const std::string n = amb.Caminho("nfe");
    for (const char* rel : {"nfe/a.xml", "nfe/s/b.xml", "nfe/s/t/c.xml", "nfe/foi/d.xml", "nfe/foi/e/f.xml",
                            "nfe/foi-nao/i.xml", "nfe/mudou/g.xml", "nfe/.oculta/h.xml"})
        Doc(rel, DocumentoTeste(rel));
    amb.Config("DATA", "nfenfce_upload_xml_1", n);
    amb.Config("DATA", "nfenfce_upload_xml_2", n + "/.oculta");
    EXPECT_EQ(Ciclo().e, 8);
    EXPECT_EQ(Lembrados().size(), 8u);

    fs::remove_all(CaminhoFs(n + "/foi"));
    fs::rename(CaminhoFs(n + "/mudou"), CaminhoFs(n + "/mudada"));
    const TResultado r = Ciclo();
    EXPECT_EQ(r.e, 0);
    EXPECT_EQ(r.j, 6);
    EXPECT_EQ(Lembrados(), (std::set<std::string>{n + "/a.xml", n + "/s/b.xml", n + "/s/t/c.xml", n + "/foi-nao/i.xml",
                                                  n + "/mudada/g.xml", n + "/.oculta/h.xml"}));
}

// A state names the `arquivos` row that recorded its content, so that a warm walk reads
// that row instead of searching the index; whatever the state names (nothing, its own row,
// another content's row, a row gone, the same content under another route), only a row of
// this route and this content makes the file sent before. A store from before the state
// named a row (the column dropped again) is carried as it is.
TEST_F(MemoriaPastas, SentRowTheStateNamesAnswersOnlyWhenItHoldsTheContent) {
    const std::string n = amb.Caminho("nfe");
    Doc("nfe/a.xml", DocumentoTeste("a"));
    Doc("nfe/b.xml", DocumentoTeste("b"));
    amb.Config("DATA", "nfenfce_upload_xml_1", n);
    EXPECT_EQ(Ciclo().e, 2);
    auto linha = [](const std::string& rota, const std::string& arq) {
        TConnection c = TConnection::Local();
        c.Query.SQL = "select rowid as r from arquivos where path = :p and hash = :h";
        c.Query.ParamByName("p", rota);
        c.Query.ParamByName("h", HashArquivo(arq));
        c.Query.Open();
        return c.Query.Eof() ? std::string("null") : c.Query.FieldByName("r").AsString();
    };
    auto nomeada = [](const std::string& arq) {
        TConnection c = TConnection::Local();
        c.Query.SQL = "select coalesce(envio, 'null') as e from estado_arquivos where caminho = :c";
        c.Query.ParamByName("c", arq);
        c.Query.Open();
        return c.Query.FieldByName("e").AsString();
    };
    const std::string a = n + "/a.xml", b = n + "/b.xml", nfe = "api/docs/nfenfce/upload";
    EXPECT_EQ(Ciclo().j, 2);  // names the rows
    EXPECT_EQ(nomeada(a), linha(nfe, a));
    EXPECT_EQ(nomeada(b), linha(nfe, b));

    struct Caso {
        const char* nome;
        std::function<void()> prepara;
        int enviados;
    };
    const std::vector<Caso> casos = {
        {"antes da coluna", [] { Executa("alter table estado_arquivos drop column envio"); }, 0},
        {"nenhuma", [&] { Executa("update estado_arquivos set envio = null"); }, 0},
        {"de outro conteudo", [&] { Executa("update estado_arquivos set envio = " + linha(nfe, b) + " where caminho = '" + a + "'"); }, 0},
        {"que nao existe", [&] { Executa("update estado_arquivos set envio = 999999 where caminho = '" + a + "'"); }, 0},
        {"de outra rota",
         [&] {
             Executa("insert into arquivos (path, hash) values ('api/docs/nfse/upload', '" + HashArquivo(a) + "')");
             Executa("update estado_arquivos set envio = " + linha("api/docs/nfse/upload", a) + " where caminho = '" + a + "'");
         },
         0},
        {"a propria, apagada", [&] { Executa("delete from arquivos where path = '" + nfe + "' and hash = '" + HashArquivo(a) + "'"); }, 1},
        {"de outro conteudo, a propria apagada",
         [&] {
             Executa("delete from arquivos where path = '" + nfe + "' and hash = '" + HashArquivo(a) + "'");
             Executa("update estado_arquivos set envio = " + linha(nfe, b) + " where caminho = '" + a + "'");
         },
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        c.prepara();
        const TResultado r = Ciclo();
        EXPECT_EQ(r.e, c.enviados);
        EXPECT_EQ(r.j, 2 - c.enviados);
        if (c.enviados == 0) {
            EXPECT_EQ(Lembrados().size(), 2u);
            // Named again after the cycle, unless it names the same content under another route.
            if (std::string(c.nome) != "de outra rota") EXPECT_EQ(nomeada(a), linha(nfe, a));
        }
        EXPECT_EQ(Ciclo().j, 2);
    }
}

// A state recorded too close to the file's own modification time is not trusted: a write
// in the same tick of the file system's clock would not show in size or times. Each case
// gives one file a modification time `antesMs` before the file system's now, records its
// state, then makes the stored state claim the file is malformed; only a trusted state
// shows that claim. The agent's own clock, a minute ahead, has no say.
TEST_F(MemoriaPastas, StateRecordedRightAfterTheChangeIsReadAgain) {
    struct Caso { int64_t antesMs; bool confiavel; };
    const std::vector<Caso> casos = {{0, false}, {500, false}, {1500, false}, {3000, true}, {90000, true}};
    SetChavePortal("chave-do-contador");
    SetUrlPortal(portal.Url());
    int k = 0;
    for (const auto& c : casos) {
        const std::string pasta = amb.Caminho(std::string("r").append(std::to_string(k++)));
        const std::string arq = Doc(pasta.substr(amb.dir.size() + 1) + "/v.xml", DocumentoTeste(pasta));
        // To the nanosecond (std::filesystem keeps whole seconds on Windows).
        const int64_t agora =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        DefineMtimeNanos(arq, agora - c.antesMs * 1'000'000);

        TJanelaGravadora janela;
        TProcessa w1(janela);
        w1.ProcessaPasta(pasta, 0, "nfenfce_upload_xml_1");
        ASSERT_EQ(w1.FPastaEnviados, 1) << c.antesMs;

        Executa("update estado_arquivos set valido = 0, sha1 = null where caminho = '" + arq + "'");
        TProcessa w2(janela);
        w2.ProcessaPasta(pasta, 0, "nfenfce_upload_xml_1");
        EXPECT_EQ(w2.FPastaInvalidos, c.confiavel ? 1 : 0) << c.antesMs;
        EXPECT_EQ(w2.FPastaJaEnviados, c.confiavel ? 0 : 1) << c.antesMs;
    }
}

// A share whose clock lags the agent's: a file the share stamped just now looks a minute
// old to the agent's clock. Recency is judged on the share's own clock, so the state
// recorded right after the change is not trusted, and the next cycle reads the file again.
TEST_F(MemoriaPastas, LaggingFolderClockDoesNotMakeTheStateTrusted) {
    const std::string n = amb.Caminho("nfe");
    GravarArquivo(n + "/a.xml", DocumentoTeste("a"));  // stamped now by the file system
    amb.Config("DATA", "nfenfce_upload_xml_1", n);
    EXPECT_EQ(Ciclo().e, 1);

    Executa("update estado_arquivos set valido = 0, sha1 = null where caminho = '" + n + "/a.xml'");
    const TResultado r = Ciclo();
    EXPECT_EQ(r.i, 0);
    EXPECT_EQ(r.j, 1);
    // The stamp the file system wrote to tell its time is gone again.
    for (const auto& e : fs::directory_iterator(n)) EXPECT_EQ(e.path().filename(), "a.xml");
}

// The one-off NFS-e reset and a requested full re-send forget what was sent; files whose
// states are remembered are sent again all the same.
TEST_F(MemoriaPastas, FullResendAndNfseResetWithRememberedStates) {
    Doc("nfe/a.xml", DocumentoTeste("a"));
    Doc("nfse/s.xml", DocumentoTeste("s"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfse_upload_xml", amb.Caminho("nfse"));
    EXPECT_EQ(Ciclo().e, 2);
    EXPECT_EQ(Ciclo().j, 2);

    amb.Config("config", "reenviar_tudo", "1");
    TResultado r = Ciclo();
    EXPECT_EQ(r.e, 2);
    EXPECT_EQ(r.envios.size(), 2u);
    EXPECT_EQ(Ciclo().j, 2);

    Executa("delete from migracoes");
    r = Ciclo();
    EXPECT_EQ(r.envios, (std::multiset<std::pair<std::string, std::string>>{
                            {DocumentoTeste("s"), "/api/docs/nfse/upload"}}));
    EXPECT_EQ(r.j, 1);
    EXPECT_EQ(Ciclo().j, 2);
}

// One folder under two kinds, as an ERP that keeps a note and its events side by side: the
// pass of the narrower kind must not drop the states the other pass recorded, or every
// cycle reads those files again.
TEST_F(MemoriaPastas, FolderOfTwoKindsKeepsTheStateOfBoth) {
    const std::string n = amb.Caminho("nfe");
    Doc("nfe/a.xml", DocumentoTeste("a"));
    Doc("nfe/35-procEventoNFe.xml", DocumentoTeste("ev"));
    amb.Config("DATA", "nfenfce_upload_xml_1", n);
    amb.Config("DATA", "events_upload_nfenfce_xml_1", n);
    EXPECT_EQ(Ciclo().e, 3);  // the event goes to both routes
    EXPECT_EQ(Lembrados(), (std::set<std::string>{n + "/a.xml", n + "/35-procEventoNFe.xml"}));

    // The second cycle answers both files from memory: a state that says malformed shows.
    Executa("update estado_arquivos set valido = 0, sha1 = null where caminho = '" + n + "/a.xml'");
    const TResultado r = Ciclo();
    EXPECT_EQ(r.i, 1);
    EXPECT_EQ(r.j, 2);  // the event, under each route
    EXPECT_EQ(Lembrados(), (std::set<std::string>{n + "/a.xml", n + "/35-procEventoNFe.xml"}));
}

// The long-running agent skips the walk of a folder in which nothing was notified: after
// every kind of change, the cycle that follows must be the cycle a full walk gives (same
// uploads, counters, log and log-view lines), and a cycle without changes repeats the
// last walk without reading the folder.
TEST_F(MemoriaPastas, NotifiedGivesTheSameAsWalking) {
    struct Caso {
        const char* nome;
        std::function<void(const std::string& raiz, const std::string& fora)> muda;
        int enviados;  // what the cycle after the change uploads
    };
    const std::vector<Caso> casos = {
        {"criado", [](auto& r, auto&) { GravarArquivo(r + "/novo.xml", DocumentoTeste("novo")); }, 1},
        {"modificado", [](auto& r, auto&) { ReescreveComMesmaHora(r + "/b.xml", DocumentoTeste(r.substr(r.size() - 2) + "B")); }, 1},
        {"renomeado", [](auto& r, auto&) { fs::rename(r + "/b.xml", r + "/b2.xml"); }, 0},
        {"renomeado-invalido", [](auto& r, auto&) { fs::rename(r + "/g.xml", r + "/g.txt"); }, 0},
        {"trazido-de-fora", [](auto& r, auto& f) { fs::rename(f + "/x.xml", r + "/x.xml"); }, 1},
        {"apagado", [](auto& r, auto&) { fs::remove(r + "/sub/c.xml"); }, 0},
        {"subpasta-nova", [](auto& r, auto&) {
             fs::create_directory(r + "/nova");
             GravarArquivo(r + "/nova/n.xml", DocumentoTeste("n"));
         }, 1},
        {"subpasta-trazida", [](auto& r, auto& f) { fs::rename(f, r + "/trazida"); }, 1},
        {"consertado-em-subpasta", [](auto& r, auto&) { ReescreveComMesmaHora(r + "/sub/q.xml", DocumentoTeste("q")); }, 1},
    };
    int k = 0;
    for (const auto& c : casos) {
        const std::string rel = std::string("v") + std::to_string(k++);
        const std::string raiz = amb.Caminho(rel), fora = amb.Caminho(rel + "-fora");
        Doc(rel + "/a.xml", DocumentoTeste(rel + "a"));
        Doc(rel + "/b.xml", DocumentoTeste(rel + "b"));
        Doc(rel + "/g.xml", Quebrado(rel + "g"));
        Doc(rel + "/sub/c.xml", DocumentoTeste(rel + "c"));
        Doc(rel + "/sub/q.xml", Quebrado("q"));
        Doc(rel + "-fora/x.xml", DocumentoTeste(rel + "x"));
        amb.Config("DATA", "nfenfce_upload_xml_1", raiz);

        AtivaVigilancia();
        const TResultado primeiro = Ciclo();
        EXPECT_EQ(primeiro.e, 3) << c.nome;
        const int64_t antes = Vigilancia()->Repeticoes();
        const TResultado ocioso = Ciclo();
        EXPECT_EQ(Vigilancia()->Repeticoes(), antes + 1) << c.nome << ": an idle cycle walked the folder";
        EXPECT_EQ(ocioso.j, 3) << c.nome;
        EXPECT_EQ(ocioso.i, 2) << c.nome;

        c.muda(raiz, fora);
        const auto enviadosAntes = LinhasArquivos();
        const TResultado notificado = Ciclo();
        EXPECT_EQ(Vigilancia()->Repeticoes(), antes + 1) << c.nome << ": a notified change was not walked";

        // The same cycle again from the same store, walking.
        DesativaVigilancia();
        RestauraArquivos(enviadosAntes);
        const TResultado caminhado = Ciclo();
        EXPECT_EQ(notificado, caminhado) << c.nome;
        EXPECT_EQ(notificado.e, c.enviados) << c.nome;
    }
}

// What the walk never takes (a name that is not XML, a hidden name, an ending in capitals)
// may change as often as the ERP likes: the next cycle still repeats the last walk.
TEST_F(MemoriaPastas, ChangeTheCycleDoesNotReadCausesNoWalk) {
    Doc("f/a.xml", DocumentoTeste("a"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("f"));
    AtivaVigilancia();
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Ciclo().j, 1);
    const int64_t antes = Vigilancia()->Repeticoes();
    for (const char* nome : {"notas.tmp", ".oculto.xml", "MAIUSCULO.XML"}) {
        SCOPED_TRACE(nome);
        GravarArquivo(amb.Caminho(std::string("f/") + nome), DocumentoTeste(nome));
        EXPECT_EQ(Ciclo().j, 1);
    }
    EXPECT_EQ(Vigilancia()->Repeticoes(), antes + 3);
    // A document still wakes it.
    GravarArquivo(amb.Caminho("f/b.xml"), DocumentoTeste("b"));
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), antes + 3);
}

// Without a notified change, a folder is still walked once an hour, and after a full
// re-send is asked for.
TEST_F(MemoriaPastas, WatchStillWalksHourlyAndAfterAResend) {
    Doc("h/a.xml", DocumentoTeste("a"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("h"));
    AtivaVigilancia();
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Ciclo().j, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), 1);

    momento += std::chrono::minutes(61);
    EXPECT_EQ(Ciclo().j, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), 1);  // walked
    EXPECT_EQ(Ciclo().j, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), 2);  // repeated

    amb.Config("config", "reenviar_tudo", "1");
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), 2);
    DesativaVigilancia();
}

// A folder on a network share is never watched (changes other computers make there are
// not notified): every cycle walks it, and still finds what changed.
TEST_F(MemoriaPastas, FolderOnAShareAlwaysWalks) {
    DefinirTipoDisco([](const std::string&) { return TTipoDisco::Remoto; });
    Doc("rede/a.xml", DocumentoTeste("a"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("rede"));
    AtivaVigilancia();
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Ciclo().j, 1);
    Doc("rede/b.xml", DocumentoTeste("b"));
    EXPECT_EQ(Ciclo().e, 1);
    EXPECT_EQ(Vigilancia()->Repeticoes(), 0);
    DefinirTipoDisco({});
}

// The memory of states is a cache: when the store will not keep it, every file is read and
// every result stays right, with nothing logged about it.
TEST_F(MemoriaPastas, WithoutStateMemoryEverythingCountsTheSame) {
    const std::string TABELA =
        "create table estado_arquivos (caminho text primary key, tamanho integer not null, mtime integer not null, "
        "ctime integer not null, dispositivo integer not null, inode integer not null, registrado integer not null, "
        "valido integer not null, sha1 blob) without rowid";
    struct Caso {
        const char* nome;
        std::vector<std::string> preparo;
        const char* desfaz;
        bool tabelaVazia;  // the cache was never written
    };
    const std::vector<Caso> casos = {
        {"outra coisa com o nome da tabela", {"create view estado_arquivos as select 1 as x"},
         "drop view estado_arquivos", false},
        {"gravacao recusada",
         {TABELA, "create trigger recusa before insert on estado_arquivos begin select raise(abort, 'nao'); end"},
         "drop table estado_arquivos", true},
    };
    int k = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string rel = std::string("p").append(std::to_string(k++));
        Doc(rel + "/a.xml", DocumentoTeste(rel + "a"));
        Doc(rel + "/b.xml", Quebrado(rel + "b"));
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho(rel));
        for (const auto& sql : c.preparo) Executa(sql);
        for (int ciclo = 0; ciclo < 2; ++ciclo) {
            const TResultado r = Ciclo();
            EXPECT_EQ(r.e, ciclo == 0 ? 1 : 0);
            EXPECT_EQ(r.j, ciclo == 0 ? 0 : 1);
            EXPECT_EQ(r.i, 1);
            EXPECT_EQ(r.f, 0);
            EXPECT_EQ(Contar(r.log, "-ERRO-"), 3);  // the invalid file, its folder, the cycle
        }
        if (c.tabelaVazia) {
            TConnection con = TConnection::Local();
            con.Query.SQL = "select count(*) as n from estado_arquivos";
            con.Query.Open();
            EXPECT_EQ(con.Query.FieldByName("n").AsInteger(), 0);
        }
        Executa(c.desfaz);
    }
}

// Uploads several at a time give what uploading one file at a time gives: the same tree
// against the same portal, whose answer depends only on the file's content (accepted at
// once, accepted late, refused, not JSON, never answered), with copies of one content in
// the same walk and across folders and kinds, invalid XML and a file that cannot be read.
// Everything observable must be equal: what reached which route, `arquivos`, the counts,
// and every log and log-view line in its order.
TEST_F(MemoriaPastas, SimultaneousUploadsGiveTheSameAsOneByOne) {
    DefinirEscalaTimeoutsParaTestes(60);  // response 2000 ms; "never" costs that once per run
    struct TVolta {
        ~TVolta() { DefinirEscalaTimeoutsParaTestes(1); }
    } volta;
    const std::vector<std::pair<std::string, std::string>> arvore = {
        {"nfe/a1.xml", "aceita-1"}, {"nfe/a2.xml", "lenta-1"}, {"nfe/a3.xml", "lenta-1"},
        {"nfe/r1.xml", "recusa-1"}, {"nfe/r2.xml", "recusa-1"}, {"nfe/x.xml", "naojson-1"},
        {"nfe/t.xml", "nunca-1"},   {"nfe/sub/a4.xml", "lenta-2"}, {"nfe/sub/a5.xml", "aceita-2"},
        {"nfe/sub/a6.xml", "aceita-1"}, {"nfce/c1.xml", "aceita-1"}, {"nfce/c2.xml", "lenta-3"},
        {"nfse/s1.xml", "lenta-4"}, {"nfse/s2.xml", "aceita-1"}, {"nfse/s3.xml", "aceita-3"},
    };
    for (const auto& [rel, id] : arvore) Doc(rel, DocumentoTeste(id));
    for (int i = 0; i < 12; ++i) Doc("nfe/muitos/m" + std::to_string(i) + ".xml", DocumentoTeste("aceita-m" + std::to_string(i)));
    Doc("nfe/quebrado.xml", Quebrado("quebrado-1"));
#ifdef _WIN32
    // One that cannot be read: held by another program without sharing.
    Doc("nfe/fila.xml", DocumentoTeste("travado-1"));
    TArquivoAberto travado(amb.Caminho("nfe/fila.xml"), TArquivoAberto::TModo::Exclusivo);
#else
    ASSERT_EQ(::mkfifo(amb.Caminho("nfe/fila.xml").c_str(), 0644), 0);
#endif
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
    amb.Config("DATA", "nfenfce_upload_xml_2", amb.Caminho("nfce"));
    amb.Config("DATA", "nfse_upload_xml", amb.Caminho("nfse"));

    struct TRodada {
        TResultado r;
        std::vector<std::pair<std::string, std::string>> arquivos;
        int sobrepostas = 0;  // late answers during which another request arrived
        int maximo = 0;       // requests held by the portal at once
    };
    auto roda = [&](int simultaneos) {
        TRodada rodada;
        TPortalTeste p;
        std::atomic<int> dentro{0}, maximo{0}, sobrepostas{0};
        p.ResponderCom([&](const TRequisicaoTeste& q) {
            const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO);
            const std::string c = f ? f->conteudo : "";
            const int agora = ++dentro;
            for (int m = maximo; agora > m && !maximo.compare_exchange_weak(m, agora);) {
            }
            TRespostaTeste r;
            if (c.find("lenta-") != std::string::npos) {
                // Held until the next request comes, or a while: with one upload at a time
                // none can come.
                if (p.EsperarRequisicoes(p.Quantidade() + 1, 300)) ++sobrepostas;
            } else if (c.find("recusa-") != std::string::npos) {
                r = TRespostaTeste::Com(200, R"({"msg":"duplicado"})");
            } else if (c.find("naojson-") != std::string::npos) {
                r = TRespostaTeste::Com(502, "Bad Gateway", "text/html");
            } else if (c.find("nunca-") != std::string::npos) {
                r = TRespostaTeste::Nunca();
            }
            --dentro;
            return r;
        });
        amb.Config("WEBSERVICE", "Url", p.Url());
        amb.Config("config", "uploads_simultaneos", std::to_string(simultaneos));
        // A store of its own: every content is new to each run.
        amb.Config("BANCO", "DATABASE", "local-" + std::to_string(simultaneos) + ".db");
        LerBancoLocal();

        RedefinirEstadoErp();  // its once-per-process notice in every run
        const size_t antes = amb.LogDoDia().size();
        TJanelaGravadora janela;
        TProcessa ciclo(janela);
        ciclo.Execute();
        for (const auto& q : p.Requisicoes())
            if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO)) rodada.r.envios.emplace(f->conteudo, q.caminho);
        rodada.r.log = Linhas(amb.LogDoDia().substr(antes));
        rodada.r.tela = janela.Linhas();
        rodada.r.e = ciclo.FTotEnviados;
        rodada.r.j = ciclo.FTotJaEnviados;
        rodada.r.i = ciclo.FTotInvalidos;
        rodada.r.f = ciclo.FTotFalhas;
        rodada.arquivos = LinhasArquivos();
        rodada.sobrepostas = sobrepostas;
        rodada.maximo = maximo;
        return rodada;
    };

    const TRodada umAUm = roda(1);
    EXPECT_EQ(umAUm.sobrepostas, 0);
    EXPECT_EQ(umAUm.maximo, 1);
    // The scenario does what it says: each content once per route, but a refused one for
    // each of its files; the copies of an accepted content are sent before.
    auto vezes = [](const TResultado& r, const std::string& id) {
        int n = 0;
        for (const auto& [c, rota] : r.envios) n += c == DocumentoTeste(id);
        return n;
    };
    EXPECT_EQ(vezes(umAUm.r, "lenta-1"), 1);
    EXPECT_EQ(vezes(umAUm.r, "recusa-1"), 2);
    EXPECT_EQ(vezes(umAUm.r, "aceita-1"), 2);  // NF-e and NFS-e routes
    EXPECT_EQ(umAUm.r.e, 20);
    EXPECT_EQ(umAUm.r.j, 3);  // the second lenta-1, and aceita-1 twice more on the NF-e route
    EXPECT_EQ(umAUm.r.i, 1);
    EXPECT_EQ(umAUm.r.f, 5);  // two refusals, not JSON, never answered, the FIFO
    EXPECT_EQ(Contar(umAUm.r.log, "Timeout was reached: Operation timed out after 2000 milliseconds"), 1);

    for (const int simultaneos : {4, 3}) {
        SCOPED_TRACE(simultaneos);
        const TRodada varios = roda(simultaneos);
        EXPECT_GT(varios.sobrepostas, 0) << "the uploads did not overlap";
        EXPECT_LE(varios.maximo, simultaneos);
        EXPECT_EQ(varios.r, umAUm.r);
        EXPECT_EQ(varios.arquivos, umAUm.arquivos);
    }
}

// The one read that feeds both the check and the digest gives what the two separate reads
// give, over the conformance suite's files and ordinary fiscal documents.
TEST(ConfereArquivoPastas, OneReadGivesTheSameAsTheTwo) {
    const std::string raiz = std::string(VENDRILL_SOURCE_DIR) + "/tests/data/xmlconf/xmltest";
    int vistos = 0, validos = 0;
    std::vector<std::string> arquivos;
    for (const auto& e : fs::recursive_directory_iterator(raiz))
        if (e.is_regular_file() && e.path().extension() == ".xml") arquivos.push_back(e.path().string());
    TAmbienteTeste amb;
    for (const std::string& id : {std::string("um"), std::string(200000, 'x')}) {
        arquivos.push_back(amb.Caminho("doc-" + std::to_string(id.size()) + ".xml"));
        GravarArquivo(arquivos.back(), DocumentoTeste(id));
    }
    for (const std::string& p : arquivos) {
        const TEstadoArquivo r = ConfereArquivo(p);
        ASSERT_EQ(r.valido, XmlValido(p)) << p;
        EXPECT_EQ(r.tamanho, static_cast<int64_t>(fs::file_size(CaminhoFs(p))));
        EXPECT_EQ(r.mtime, MtimeNanos(p));
#ifndef _WIN32
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(r.inode, static_cast<int64_t>(st.st_ino));
#endif
        if (r.valido) {
            EXPECT_EQ(HexSha1(r.hash), HashArquivo(p)) << p;
            ++validos;
        }
        ++vistos;
    }
    EXPECT_GT(vistos, 300);
    EXPECT_GE(validos, 2);
}

}  // namespace
