// The file-state table a folder at a time, the prepared statements under it, and the lookup
// of what was sent.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "platform/Erro.h"
#include "settings/Configuracao.h"
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"
#include "store/TransacaoLocal.h"
#include "support/Ambiente.h"

namespace {

// Makes a state that can be built again from n alone, so a test knows what a row must hold without
// keeping it. It is recorded about 100 s after mtime. The hash is filled only for a valid state,
// with byte i as n * 31 + i cut to 8 bits, so nearby n give different hashes.
TEstadoArquivo Estado(int64_t n, bool valido) {
    TEstadoArquivo e;
    e.tamanho = n;
    e.mtime = 1'700'000'000'123'456'789 + n;
    e.ctime = 1'700'000'001'987'654'321 + n;
    e.dispositivo = 2049;
    e.inode = -5 - n;  // an inode above 2^63 reads back as the same 64 bits
    e.registrado = 1'700'000'100'000'000'001;
    e.valido = valido;
    if (valido)
        for (size_t i = 0; i < e.hash.size(); ++i) e.hash[i] = static_cast<uint8_t>(n * 31 + i);
    return e;
}

// Runs one statement on a connection of its own, closed on return.
void Executa(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.ExecSQL();
}

// The members are made before SetUp runs, so armazem exists before the settings name a database;
// the tests count on it connecting only when first used.
class EstadoArquivos : public ::testing::Test {
protected:
    void SetUp() override { amb.UsaBancoLocalSQLite(); }
    TAmbienteTeste amb;
    TArmazemLocal armazem;
};

const std::string NFSE = "api/docs/nfse/upload";

// Writes the row directly and not through RegistraEnvio, so a test can store hash texts that no
// digest gives, such as "ABC".
void RegistraLinha(const std::string& rota, const std::string& hash) {
    TConnection c = TConnection::Local();
    c.Query.SQL = "insert into arquivos (path, hash) values (:p, :h)";
    c.Query.ParamByName("p", rota);
    c.Query.ParamByName("h", hash);
    c.Query.ExecSQL();
}

// One folder's states come back as written, those of its files only, with its sub-folders
// named once each, whatever bytes their names sort around "/".
TEST_F(EstadoArquivos, FolderLoadGivesItsFilesAndNamesItsSubfolders) {
    ASSERT_FALSE(armazem.JaEnviado(NFSE, "x"));  // makes the tables
    // In byte order "-" and "." come just before "/" and "0" just after it. So "/x/p.bak" and
    // "/x/p0" lie on either side of "/x/p/", and a folder range one byte too wide would take them
    // in. "/x/p" is also there as a file with the folder's own name.
    const std::vector<std::string> caminhos = {
        "/x/p/a.xml", "/x/p/sub/b.xml", "/x/p/sub/.oculta/c.xml", "/x/p0/d.xml", "/x/p.bak/e.xml",
        "/x/pa/f.xml", "/x/p", "/x/o/g.xml", "/x/p/\xC3\xA7\xC3\xA3o.xml", "/x/p/a-b/h.xml", "/x/p/a/i.xml",
        "/x/p/a/j.xml", "/x/p/a0.xml", "/x/p/a/k/l.xml", "/x/p/z.xml"};
    std::vector<std::pair<std::string, TEstadoArquivo>> gravar;
    // The position in the list is the n of the state, which lets the check below rebuild it; even
    // positions are valid.
    for (size_t i = 0; i < caminhos.size(); ++i) gravar.emplace_back(caminhos[i], Estado(static_cast<int64_t>(i), i % 2 == 0));
    armazem.GravaEstadoArquivos(gravar, {});
    // The content of a.xml (valid) was sent to the route asked for, that of z.xml (valid) to
    // another route only.
    RegistraLinha(NFSE, HexSha1(Estado(0, true).hash));
    // Position 14 is z.xml. Its hash is known, but under another route, so it must not count as
    // sent.
    RegistraLinha("api/docs/nfenfce/upload", HexSha1(Estado(14, true).hash));

    struct Caso {
        std::string pasta;
        std::vector<std::string> arquivos;  // names, as the walk meets them
        std::vector<std::string> subpastas;
    };
    // Sub-folders come sorted by name, "a" before "a-b", although the path "a-b/h.xml" sorts
    // before "a/i.xml". "a" is named once for its three rows, and "k" only when "a" itself is
    // loaded. A folder without rows gives empty lists and no error.
    const std::vector<Caso> casos = {
        {"/x/p", {"a.xml", "\xC3\xA7\xC3\xA3o.xml", "a0.xml", "z.xml"}, {"a", "a-b", "sub"}},
        {"/x/p/sub", {"b.xml"}, {".oculta"}},
        {"/x/p/a", {"i.xml", "j.xml"}, {"k"}},
        {"/x/nada", {}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.pasta);
        TEstadoPasta estado;
        armazem.CarregaEstadoPasta(c.pasta, NFSE, estado);
        EXPECT_EQ(estado.Tamanho(), c.arquivos.size());
        EXPECT_EQ(estado.subpastas, c.subpastas);
        for (const std::string& nome : c.arquivos) {
            const std::string caminho = c.pasta + "/" + nome;
            // A name missing from the list gives the list's size, which the next line catches
            // before it is used as n.
            const size_t i = static_cast<size_t>(std::find(caminhos.begin(), caminhos.end(), caminho) - caminhos.begin());
            ASSERT_LT(i, caminhos.size()) << nome;
            const TEstadoArquivo esperado = Estado(static_cast<int64_t>(i), i % 2 == 0);
            const TEstadoPasta::TEntrada* e = estado.Procura(nome);
            ASSERT_NE(e, nullptr) << nome;
            EXPECT_EQ(e->tamanho, esperado.tamanho);
            EXPECT_EQ(e->mtime, esperado.mtime);
            EXPECT_EQ(e->ctime, esperado.ctime);
            EXPECT_EQ(e->dispositivo, esperado.dispositivo);
            EXPECT_EQ(e->inode, esperado.inode);
            // The entry carries the answer of the window test, which must agree with the one
            // worked out from the full state.
            EXPECT_EQ(e->depoisDaJanela, RegistradoDepoisDaJanela(esperado));
            EXPECT_EQ(e->valido, esperado.valido);
            // Only a.xml is both valid and recorded under the route asked for.
            EXPECT_EQ(e->enviado, caminho == "/x/p/a.xml") << nome;
            EXPECT_FALSE(e->visto);
            // Trust does not depend on valido: the rows at odd positions are invalid and must
            // match as well.
            EXPECT_TRUE(e->Confiavel(esperado));
        }
        // b.xml lies one level down from /x/p, so only the load of its own folder may find it.
        EXPECT_EQ(estado.Procura("b.xml") != nullptr, c.pasta == "/x/p/sub");
    }
}

// Deleting by folder: only the rows the caller picks, of the folder's files alone or of
// everything under it, across more rows than one page.
TEST_F(EstadoArquivos, DeletesWhatIsPickedOfTheFolderOrAllUnderIt) {
    std::vector<std::pair<std::string, TEstadoArquivo>> gravar;
    for (int i = 0; i < 2500; ++i) gravar.emplace_back("/d/" + std::to_string(i) + ".xml", Estado(i, true));
    for (const char* c : {"/d/s/a.xml", "/d/s/t/b.xml", "/d/s-x/c.xml", "/d0/e.xml", "/d/s/f.txt.xml"})
        gravar.emplace_back(c, Estado(1, true));
    armazem.GravaEstadoArquivos(gravar, {});
    std::vector<std::string> vistos;
    // With true, the callback gets the full path of each file directly in the folder, and
    // answering true deletes that row. The endings in 99 are 99, 199 up to 2499, which makes 25.
    armazem.ApagaEstados("/d", true, [&](std::string_view c) {
        vistos.emplace_back(c);
        return c.size() > 6 && c.substr(c.size() - 6) == "99.xml";  // 99, 199, ... 2499 and 99 itself
    });
    EXPECT_EQ(vistos.size(), 2500u);  // files right in /d only, each once
    armazem.ApagaEstados("/d/s", false, [](std::string_view c) { return c != "/d/s/f.txt.xml"; });

    TConnection con = TConnection::Local();
    con.Query.SQL = "select count(*) as n from estado_arquivos";
    con.Query.Open();
    // 2500 numbered files and 5 others were written; 25 went in the first call and 2 in the
    // second.
    EXPECT_EQ(con.Query.FieldByName("n").AsInteger(), 2505 - 25 - 2);
    TEstadoPasta estado;
    armazem.CarregaEstadoPasta("/d/s", NFSE, estado);
    EXPECT_EQ(estado.Tamanho(), 1u);
    EXPECT_NE(estado.Procura("f.txt.xml"), nullptr);
    // A sub-folder is known only through its rows, so "t" is gone with its single file.
    EXPECT_TRUE(estado.subpastas.empty());
    // The same object is loaded again, and the counts hold only if the load replaces what the last
    // folder left in it.
    armazem.CarregaEstadoPasta("/d", NFSE, estado);
    EXPECT_EQ(estado.Tamanho(), 2500u - 25);
    EXPECT_EQ(estado.Procura("99.xml"), nullptr);
    EXPECT_NE(estado.Procura("98.xml"), nullptr);
    EXPECT_EQ(estado.subpastas, (std::vector<std::string>{"s", "s-x"}));
}

TEST_F(EstadoArquivos, BatchThatFailsMidwayLeavesNothing) {
    // Besides giving a row that must survive, this write makes the table that the trigger below
    // needs.
    armazem.GravaEstadoArquivos({{"/q/antes.xml", Estado(1, true)}}, {});
    // Refuses the fourth of six rows, when three have already been inserted.
    Executa("create trigger recusa before insert on estado_arquivos when new.caminho = '/q/3.xml' "
            "begin select raise(abort, 'recusado'); end");
    std::vector<std::pair<std::string, TEstadoArquivo>> lote;
    for (int i = 0; i < 6; ++i) lote.emplace_back("/q/" + std::to_string(i) + ".xml", Estado(i, true));
    // The second list holds paths to delete. Deletions and writes are one unit, so antes.xml must
    // still be there after the failure.
    EXPECT_THROW(armazem.GravaEstadoArquivos(lote, {"/q/antes.xml"}), EErro);
    TEstadoPasta estado;
    armazem.CarregaEstadoPasta("/q", NFSE, estado);
    EXPECT_EQ(estado.Tamanho(), 1u);
    EXPECT_NE(estado.Procura("antes.xml"), nullptr);
}

TEST_F(EstadoArquivos, TrustedOnlyIfAllMatchesAndRecordedAfterTheWindow) {
    const TEstadoArquivo salvo = Estado(7, true);
    struct Caso { const char* nome; void (*muda)(TEstadoArquivo&); bool confiavel; };
    const std::vector<Caso> casos = {
        {"igual", [](TEstadoArquivo&) {}, true},
        {"tamanho", [](TEstadoArquivo& e) { e.tamanho += 1; }, false},
        {"modificacao 1 ns", [](TEstadoArquivo& e) { e.mtime += 1; }, false},
        {"mudanca de estado 1 ns", [](TEstadoArquivo& e) { e.ctime += 1; }, false},
        {"dispositivo", [](TEstadoArquivo& e) { e.dispositivo += 1; }, false},
        {"inode", [](TEstadoArquivo& e) { e.inode += 1; }, false},
    };
    for (const auto& c : casos) {
        TEstadoArquivo atual = salvo;
        c.muda(atual);
        EXPECT_EQ(EstadoConfiavel(salvo, atual), c.confiavel) << c.nome;
    }
    // The window is counted from mtime: exactly JANELA_RECENTE_NS later is trusted, one nanosecond
    // less is not, nor is a record older than the file's time. The ctime of this state is almost
    // two seconds after its mtime and plays no part in the limit.
    for (const auto& [depois, confiavel] : std::map<int64_t, bool>{
             {-1, false}, {0, false}, {JANELA_RECENTE_NS - 1, false}, {JANELA_RECENTE_NS, true}}) {
        TEstadoArquivo s = salvo;
        s.registrado = s.mtime + depois;
        EXPECT_EQ(EstadoConfiavel(s, salvo), confiavel) << depois;
    }
}

TEST_F(EstadoArquivos, SentOfARouteAsTheOneByOneReadGives) {
    ASSERT_FALSE(TArmazemLocal().JaEnviado(NFSE, "x"));  // makes the table
    const std::string h1 = "00112233445566778899AABBCCDDEEFF00112233";
    const std::string h2 = "FFEEDDCCBBAA99887766554433221100FFEEDDCC";
    // Only the first two rows may answer for NFSE. The others differ in route, letter case or
    // length, and a "/" at the end makes it another route.
    for (const auto& [rota, hash] : std::vector<std::pair<std::string, std::string>>{
             {NFSE, h1},
             {NFSE, h2},
             {"api/docs/nfenfce/upload", "0123456789012345678901234567890123456789"},
             {NFSE, "ffeeddccbbaa99887766554433221100ffeeddcc"},  // never equals a digest
             {NFSE, "ABC"},
             {"api/docs/nfse/upload/", "1111111111111111111111111111111111111111"}})
        RegistraLinha(rota, hash);
    for (const std::string& hex : {h1, h2, std::string("0123456789012345678901234567890123456789"),
                                   std::string("1111111111111111111111111111111111111111")}) {
        THashSha1 h;
        ASSERT_TRUE(Sha1DeHex(hex, h));
        // The last two digests are stored, but under other routes, so they must come back as not
        // sent.
        EXPECT_EQ(armazem.Enviado(NFSE, h), hex == h1 || hex == h2) << hex;
        // The lookup by digest and the query by hex text must give the same answer.
        EXPECT_EQ(armazem.Enviado(NFSE, h), armazem.JaEnviado(NFSE, hex)) << hex;
    }

    // A store that cannot answer raises, and a later call asks again.
    THashSha1 h;
    ASSERT_TRUE(Sha1DeHex(h1, h));
    // A new object, so that nothing read earlier can answer while the store is out of reach.
    TArmazemLocal outro;
    // Without a driver no connection can be made.
    BancoLocal.DriverID = "";
    EXPECT_THROW(outro.Enviado(NFSE, h), EErro);
    TEstadoPasta estado;
    EXPECT_THROW(outro.CarregaEstadoPasta("/x", NFSE, estado), EErro);
    BancoLocal.DriverID = "SQLite";
    // The same object answers once the driver is back, so the failure was not kept as an empty
    // set.
    EXPECT_TRUE(outro.Enviado(NFSE, h));
}

TEST(HexSha1, RoundTrip) {
    THashSha1 h;
    // The bytes wrap past 0xFF to 05 at the fourth, which also checks that a byte below 0x10 keeps
    // its leading zero.
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0xF0 + i * 7);
    const std::string t = HexSha1(h);
    EXPECT_EQ(t.size(), 40u);
    THashSha1 volta{};
    ASSERT_TRUE(Sha1DeHex(t, volta));
    EXPECT_EQ(volta, h);
    // Refused: an empty text, a short one with the letter O, lower case, 39 digits, 41 digits, and
    // a letter that is not hexadecimal.
    for (const char* ruim : {"", "F0F7FEO5", "f0f7fe050c131a21282f363d444b525960676e75",
                             "F0F7FE050C131A21282F363D444B525960676E7", "F0F7FE050C131A21282F363D444B525960676E75A",
                             "G0F7FE050C131A21282F363D444B525960676E75"})
        EXPECT_FALSE(Sha1DeHex(ruim, volta)) << ruim;
}

TEST_F(EstadoArquivos, PreparedStatementRunsManyTimes) {
    TConnection con = TConnection::Local();
    // Opened on the same connection that prepares the insert, so the table and its rows are
    // committed together by Confirma.
    TTransacaoLocal t(con.Query);
    con.Query.SQL = "create table t (a integer, b text, c blob)";
    con.Query.ExecSQL();
    {
        // The block ends the insert statement before the commit.
        auto ins = con.Preparar("insert into t (a, b, c) values (?1, ?2, ?3)");
        for (int i = 0; i < 3; ++i) {
            // Parameters count from 1 and columns from 0, as in SQLite. Column a gets -1, 0 and 1.
            ins->LigaInteiro(1, i - 1);
            // The text is a temporary, gone before Passo runs, and the read below expects it
            // intact.
            ins->LigaTexto(2, std::string("linha ") + std::to_string(i));
            // The middle row gets a null. The bytes of the others begin with a zero, so their
            // length has to be given and cannot be found from the end of a string.
            if (i == 1)
                ins->LigaNulo(3);
            else
                ins->LigaBytes(3, "\0\1\2", 3);
            // An insert gives no row, so Passo is false. Reinicia makes the statement ready for
            // the next values.
            EXPECT_FALSE(ins->Passo());
            ins->Reinicia();
        }
    }
    t.Confirma();
    auto sel = con.Preparar("select a, b, c from t where a >= ?1 order by a");
    sel->LigaInteiro(1, 0);
    std::vector<std::string> r;
    // SQLite keeps a column's bytes only until the next step, so they are copied into a string in
    // the same round. The row with a = -1 is filtered out.
    while (sel->Passo())
        r.push_back(std::to_string(sel->ColunaInteiro(0)) + "|" + std::string(sel->ColunaBytes(1)) + "|" +
                    (sel->ColunaNula(2) ? "nulo" : std::to_string(sel->ColunaBytes(2).size())));
    EXPECT_EQ(r, (std::vector<std::string>{"0|linha 1|nulo", "1|linha 2|3"}));
    // A missing table raises when the statement is prepared, before a first Passo.
    EXPECT_THROW(con.Preparar("select * from nao_existe"), EErro);
}

}  // namespace
