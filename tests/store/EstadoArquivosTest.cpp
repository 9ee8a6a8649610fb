// The file-state table, the prepared statements under it, and the load of what was sent.
#include <gtest/gtest.h>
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

void Executa(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.ExecSQL();
}

class EstadoArquivos : public ::testing::Test {
protected:
    void SetUp() override { amb.UsaBancoLocalSQLite(); }
    TAmbienteTeste amb;
    TArmazemLocal armazem;
};

TEST_F(EstadoArquivos, ComesBackAsWrittenOnlyWhatIsUnderTheFolder) {
    const std::vector<std::string> caminhos = {
        "/x/p/a.xml", "/x/p/sub/b.xml", "/x/p/sub/.oculta/c.xml", "/x/p0/d.xml", "/x/p.bak/e.xml",
        "/x/pa/f.xml", "/x/p", "/x/o/g.xml", "/x/p/\xC3\xA7\xC3\xA3o.xml"};
    std::vector<std::pair<std::string, TEstadoArquivo>> gravar;
    for (size_t i = 0; i < caminhos.size(); ++i) gravar.emplace_back(caminhos[i], Estado(static_cast<int64_t>(i), i % 2 == 0));
    armazem.GravaEstadoArquivos(gravar, {});

    const TMapaEstado mapa = armazem.CarregaEstadoArquivos("/x/p/");
    std::set<std::string> achados;
    for (const auto& [c, entrada] : mapa) achados.insert(c);
    EXPECT_EQ(achados, (std::set<std::string>{"/x/p/a.xml", "/x/p/sub/b.xml", "/x/p/sub/.oculta/c.xml",
                                              "/x/p/\xC3\xA7\xC3\xA3o.xml"}));
    for (size_t i = 0; i < caminhos.size(); ++i) {
        auto it = mapa.find(caminhos[i]);
        if (it == mapa.end()) continue;
        const TEstadoArquivo& e = it->second.estado;
        const TEstadoArquivo esperado = Estado(static_cast<int64_t>(i), i % 2 == 0);
        EXPECT_EQ(e.tamanho, esperado.tamanho);
        EXPECT_EQ(e.mtime, esperado.mtime);
        EXPECT_EQ(e.ctime, esperado.ctime);
        EXPECT_EQ(e.dispositivo, esperado.dispositivo);
        EXPECT_EQ(e.inode, esperado.inode);
        EXPECT_EQ(e.registrado, esperado.registrado);
        EXPECT_EQ(e.valido, esperado.valido);
        EXPECT_EQ(e.hash, esperado.hash);
        EXPECT_FALSE(it->second.visto);
    }

    // Replacing and deleting, in one call.
    armazem.GravaEstadoArquivos({{"/x/p/a.xml", Estado(40, false)}}, {"/x/p/sub/b.xml", "/x/p/nunca-existiu.xml"});
    const TMapaEstado depois = armazem.CarregaEstadoArquivos("/x/p/");
    EXPECT_EQ(depois.size(), 3u);
    EXPECT_EQ(depois.count("/x/p/sub/b.xml"), 0u);
    EXPECT_EQ(depois.at("/x/p/a.xml").estado.tamanho, 40);
    EXPECT_FALSE(depois.at("/x/p/a.xml").estado.valido);
}

TEST_F(EstadoArquivos, BatchThatFailsMidwayLeavesNothing) {
    armazem.GravaEstadoArquivos({{"/q/antes.xml", Estado(1, true)}}, {});
    Executa("create trigger recusa before insert on estado_arquivos when new.caminho = '/q/3.xml' "
            "begin select raise(abort, 'recusado'); end");
    std::vector<std::pair<std::string, TEstadoArquivo>> lote;
    for (int i = 0; i < 6; ++i) lote.emplace_back("/q/" + std::to_string(i) + ".xml", Estado(i, true));
    EXPECT_THROW(armazem.GravaEstadoArquivos(lote, {"/q/antes.xml"}), EErro);
    const TMapaEstado mapa = armazem.CarregaEstadoArquivos("/q/");
    EXPECT_EQ(mapa.size(), 1u);
    EXPECT_EQ(mapa.count("/q/antes.xml"), 1u);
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
    for (const auto& [depois, confiavel] : std::map<int64_t, bool>{
             {-1, false}, {0, false}, {JANELA_RECENTE_NS - 1, false}, {JANELA_RECENTE_NS, true}}) {
        TEstadoArquivo s = salvo;
        s.registrado = s.mtime + depois;
        EXPECT_EQ(EstadoConfiavel(s, salvo), confiavel) << depois;
    }
}

TEST_F(EstadoArquivos, SentOfARouteAsTheOneByOneReadGives) {
    ASSERT_NE(TArmazemLocal().Enviados("api/docs/nfse/upload"), nullptr);  // makes the table
    const std::string h1 = "00112233445566778899AABBCCDDEEFF00112233";
    const std::string h2 = "FFEEDDCCBBAA99887766554433221100FFEEDDCC";
    for (const auto& [rota, hash] : std::vector<std::pair<std::string, std::string>>{
             {"api/docs/nfse/upload", h1},
             {"api/docs/nfse/upload", h2},
             {"api/docs/nfenfce/upload", "0123456789012345678901234567890123456789"},
             {"api/docs/nfse/upload", "ffeeddccbbaa99887766554433221100ffeeddcc"},  // never equals a digest
             {"api/docs/nfse/upload", "ABC"},
             {"api/docs/nfse/upload/", "1111111111111111111111111111111111111111"}}) {
        TConnection c = TConnection::Local();
        c.Query.SQL = "insert into arquivos (path, hash) values (:p, :h)";
        c.Query.ParamByName("p", rota);
        c.Query.ParamByName("h", hash);
        c.Query.ExecSQL();
    }
    const TConjuntoHashes* s = armazem.Enviados("api/docs/nfse/upload");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Tamanho(), 2u);
    for (const std::string& hex : {h1, h2, std::string("0123456789012345678901234567890123456789"),
                                   std::string("1111111111111111111111111111111111111111")}) {
        THashSha1 h;
        ASSERT_TRUE(Sha1DeHex(hex, h));
        EXPECT_EQ(s->Contem(h), hex == h1 || hex == h2) << hex;
    }

    // A store that cannot answer gives no set, and a later call asks again.
    TArmazemLocal outro;
    BancoLocal.DriverID = "";
    EXPECT_EQ(outro.Enviados("api/docs/nfse/upload"), nullptr);
    BancoLocal.DriverID = "SQLite";
    ASSERT_NE(outro.Enviados("api/docs/nfse/upload"), nullptr);
    EXPECT_EQ(outro.Enviados("api/docs/nfse/upload")->Tamanho(), 2u);
}

// Many digests, some sharing their first word (the slot they start from), and the
// all-zero one, which the table cannot hold in a slot.
TEST(ConjuntoHashes, KeepsAllAndNoOther) {
    TConjuntoHashes s;
    auto digest = [](uint32_t i, bool mesmoInicio) {
        THashSha1 h{};
        const uint32_t inicio = mesmoInicio ? 7u : i;
        std::memcpy(h.data(), &inicio, 4);
        std::memcpy(h.data() + 12, &i, 4);
        return h;
    };
    for (uint32_t i = 1; i <= 5000; ++i) s.Insere(digest(i, i % 3 == 0));
    for (uint32_t i = 1; i <= 5000; ++i) s.Insere(digest(i, i % 3 == 0));  // again: no change
    EXPECT_EQ(s.Tamanho(), 5000u);
    for (uint32_t i = 1; i <= 5000; ++i) ASSERT_TRUE(s.Contem(digest(i, i % 3 == 0))) << i;
    for (uint32_t i = 5001; i <= 6000; ++i) ASSERT_FALSE(s.Contem(digest(i, i % 3 == 0))) << i;
    EXPECT_FALSE(s.Contem(THashSha1{}));
    s.Insere(THashSha1{});
    EXPECT_TRUE(s.Contem(THashSha1{}));
    EXPECT_EQ(s.Tamanho(), 5001u);
    EXPECT_FALSE(TConjuntoHashes().Contem(digest(1, false)));
}

TEST(HexSha1, RoundTrip) {
    THashSha1 h;
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0xF0 + i * 7);
    const std::string t = HexSha1(h);
    EXPECT_EQ(t.size(), 40u);
    THashSha1 volta{};
    ASSERT_TRUE(Sha1DeHex(t, volta));
    EXPECT_EQ(volta, h);
    for (const char* ruim : {"", "F0F7FEO5", "f0f7fe050c131a21282f363d444b525960676e75",
                             "F0F7FE050C131A21282F363D444B525960676E7", "F0F7FE050C131A21282F363D444B525960676E75A",
                             "G0F7FE050C131A21282F363D444B525960676E75"})
        EXPECT_FALSE(Sha1DeHex(ruim, volta)) << ruim;
}

TEST_F(EstadoArquivos, PreparedStatementRunsManyTimes) {
    TConnection con = TConnection::Local();
    TTransacaoLocal t(con.Query);
    con.Query.SQL = "create table t (a integer, b text, c blob)";
    con.Query.ExecSQL();
    {
        auto ins = con.Preparar("insert into t (a, b, c) values (?1, ?2, ?3)");
        for (int i = 0; i < 3; ++i) {
            ins->LigaInteiro(1, i - 1);
            ins->LigaTexto(2, std::string("linha ") + std::to_string(i));
            if (i == 1)
                ins->LigaNulo(3);
            else
                ins->LigaBytes(3, "\0\1\2", 3);
            EXPECT_FALSE(ins->Passo());
            ins->Reinicia();
        }
    }
    t.Confirma();
    auto sel = con.Preparar("select a, b, c from t where a >= ?1 order by a");
    sel->LigaInteiro(1, 0);
    std::vector<std::string> r;
    while (sel->Passo())
        r.push_back(std::to_string(sel->ColunaInteiro(0)) + "|" + std::string(sel->ColunaBytes(1)) + "|" +
                    (sel->ColunaNula(2) ? "nulo" : std::to_string(sel->ColunaBytes(2).size())));
    EXPECT_EQ(r, (std::vector<std::string>{"0|linha 1|nulo", "1|linha 2|3"}));
    EXPECT_THROW(con.Preparar("select * from nao_existe"), EErro);
}

}  // namespace
