/*
 * Tests the upkeep of the table of sent files: the total re-send asked for in the .ini, the
 * one-off forgetting of NFS-e uploads, and the making and repair of the table itself. A test
 * prepares a store with plain SQL, runs the steps of a TProcessa, then compares the rows, the
 * day's log and the lines a recording window took. The two steps remember their state in different
 * places, the re-send by setting its .ini key back to 0 and the reset by a row in migracoes. A
 * step that fails must leave that state as it was, so that it runs again.
 */
#include <gtest/gtest.h>
#include <chrono>
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "support/Ambiente.h"

namespace {

const std::string ROTA_NFSE = "api/docs/nfse/upload";
const std::string ROTA_NFE = "api/docs/nfenfce/upload";
const std::string ROTA_CTE = "api/docs/cte/upload";

// Compared whole, line end included, so a change of wording in TProcessa has to be made here too.
const std::string MSG_REENVIO =
    "INFO-Class: TProcessa.ReenvioTotalSolicitado-mensagem: REENVIO TOTAL: dedup local zerado a pedido do .ini "
    "([config] reenviar_tudo). TODOS os XMLs sobem de novo nesta rodada; o flag ja foi desligado.\r\n";
const std::string MSG_NFSE =
    "INFO-Class: TProcessa.ResetDedupNfse-mensagem: DEDUP DA NFS-e REINICIADO (uma vez): os XMLs de NFS-e "
    "voltam a ser enviados nesta rodada. Motivo: o portal antigo respondia msg=100 sem gravar em alguns "
    "layouts, e o agente os marcou como enviados.\r\n";

void Sql(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.ExecSQL();
}

// The query must name its column v, or FieldByName raises. A null comes back as an empty text.
std::vector<std::string> Coluna(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.Open();
    std::vector<std::string> r;
    for (; !c.Query.Eof(); c.Query.Next()) r.push_back(c.Query.FieldByName("v").AsString());
    return r;
}

// w is given janela when it is built, so janela is declared first and outlives it.
class Manutencao : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock stands still, so the Carimbo() in an expected line equals the one written
        // while the step ran.
        DefinirRelogio([] { return std::chrono::system_clock::from_time_t(1700000000); });
        amb.UsaBancoLocalSQLite();
    }
    // A store as an older agent left it: the table of uploads without any index.
    void ArquivosComTresRotas() {
        // Four rows on three routes, two of them NFS-e, so a count tells a full wipe from a wipe
        // of one route.
        Sql("create table arquivos (path text, hash text)");
        Sql("insert into arquivos values ('" + ROTA_NFE + "', 'A'), ('" + ROTA_NFSE + "', 'B'), ('" + ROTA_NFSE +
            "', 'C'), ('" + ROTA_CTE + "', 'D')");
    }
    TAmbienteTeste amb;
    TJanelaGravadora janela;
    TProcessa w{janela};
};

TEST_F(Manutencao, ResendNotAskedDoesNothing) {
    ArquivosComTresRotas();
    // The empty text stands for a key that was never written. The others are numbers other than 1
    // or no number at all, and neither is a request.
    for (const char* valor : {"", "0", "2", "sim", "1x", "-1"}) {
        if (*valor) amb.Config("config", "reenviar_tudo", valor);
        w.ReenvioTotalSolicitado();
        EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"4"}) << valor;
    }
    EXPECT_EQ(amb.LogDoDia(), "");
    EXPECT_TRUE(janela.Linhas().empty());
    // The last value tried is still there: a key that asks for nothing is not rewritten.
    EXPECT_EQ(LerPerfil(amb.ini, "config", "reenviar_tudo", "?"), "-1");
}

TEST_F(Manutencao, ResendAskedEmptiesAllAndClearsTheRequest) {
    // The key is read as a number, with spaces around it and hexadecimal written as 0x or $
    // allowed, so these four are the same request.
    for (const char* valor : {"1", "0x1", "$1", " 1 "}) {
        // The table left by the round before would make the create below fail.
        Sql("drop table if exists arquivos");
        ArquivosComTresRotas();
        amb.Config("config", "reenviar_tudo", valor);
        // The window keeps the lines of earlier rounds, so only those added after this point are
        // compared.
        const size_t antes = janela.Linhas().size();
        w.ReenvioTotalSolicitado();
        EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"0"}) << valor;
        EXPECT_EQ(LerPerfil(amb.ini, "config", "reenviar_tudo", "?"), "0");
        const std::vector<std::string> todas = janela.Linhas();
        const std::vector<std::string> novas(todas.begin() + static_cast<long>(antes), todas.end());
        EXPECT_EQ(novas, (std::vector<std::string>{
                             Carimbo() + " - Reenvio total solicitado: todos os XMLs serao enviados novamente.", ""}));
    }
    EXPECT_EQ(Contar(amb.LogDoDia(), MSG_REENVIO), 4);
    // Consumed: a second call is silent.
    Sql("insert into arquivos values ('x', 'y')");
    // The key is 0 by now, so the row just added stays.
    w.ReenvioTotalSolicitado();
    EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"1"});
    EXPECT_EQ(Contar(amb.LogDoDia(), MSG_REENVIO), 4);
}

// The request may be cleared only after the rows are gone. Cleared first, it would be lost
// whenever the store cannot be opened.
TEST_F(Manutencao, ResendWithAnUnreachableStoreKeepsTheRequest) {
    amb.Config("config", "reenviar_tudo", "1");
    BancoLocal.DriverID = "";
    // The error ends in the log and does not leave the method.
    w.ReenvioTotalSolicitado();
    EXPECT_EQ(LerPerfil(amb.ini, "config", "reenviar_tudo", "?"), "1");
    const std::string log = amb.LogDoDia();
    EXPECT_NE(log.find("-ERRO-Class: TProcessa.ReenvioTotalSolicitado-mensagem: ERRO: Conexão não criada"),
              std::string::npos) << log;
    EXPECT_TRUE(janela.Linhas().empty());
}

TEST_F(Manutencao, NfseResetDeletesOnlyNfseAndOnlyOnce) {
    ArquivosComTresRotas();
    w.ResetDedupNfse();
    // The NFS-e rows B and C go, and the rows of the other two routes stay.
    EXPECT_EQ(Coluna("select path || '|' || hash as v from arquivos order by hash"),
              (std::vector<std::string>{ROTA_NFE + "|A", ROTA_CTE + "|D"}));
    EXPECT_EQ(Coluna("select nome as v from migracoes"), std::vector<std::string>{"reset_dedup_nfse_2026_07_28"});
    EXPECT_EQ(janela.Linhas(),
              (std::vector<std::string>{
                  Carimbo() + " - Reenviando os XMLs de NFS-e uma vez (correcao de importacoes antigas).", ""}));
    EXPECT_EQ(Contar(amb.LogDoDia(), MSG_NFSE), 1);

    // Done for good: NFS-e rows recorded afterwards stay, and nothing more is written.
    Sql("insert into arquivos values ('" + ROTA_NFSE + "', 'E')");
    // The row in migracoes holds the step back, so E, recorded after the reset, is not forgotten.
    w.ResetDedupNfse();
    EXPECT_EQ(Coluna("select hash as v from arquivos where path = '" + ROTA_NFSE + "'"), std::vector<std::string>{"E"});
    // Still the two lines of the first call.
    EXPECT_EQ(janela.Linhas().size(), 2u);
    EXPECT_EQ(Contar(amb.LogDoDia(), MSG_NFSE), 1);
}

TEST_F(Manutencao, ResendAndResetInTheSameCycle) {
    ArquivosComTresRotas();
    amb.Config("config", "reenviar_tudo", "1");
    w.ReenvioTotalSolicitado();
    w.ResetDedupNfse();
    // The re-send has already emptied the table, yet the reset still runs, announces itself and is
    // recorded. An emptied table still counts as one that recorded uploads.
    EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"0"});
    EXPECT_EQ(Coluna("select nome as v from migracoes"), std::vector<std::string>{"reset_dedup_nfse_2026_07_28"});
    const std::string log = amb.LogDoDia();
    ASSERT_NE(log.find(MSG_REENVIO), std::string::npos);
    EXPECT_LT(log.find(MSG_REENVIO), log.find(MSG_NFSE));
    // Two lines for each step, the message and an empty one.
    EXPECT_EQ(janela.Linhas().size(), 4u);
}

TEST_F(Manutencao, NewStoreGetsTheSentTableOnFirstUse) {
    // The store has no tables yet, and the step must cope with that without logging an error.
    w.ResetDedupNfse();
    EXPECT_EQ(amb.LogDoDia().find("ERRO"), std::string::npos) << amb.LogDoDia();
    EXPECT_FALSE(JaEnviado(w.FArmazem, "ABC", 8));
    RegistraEnvio(w.FArmazem, "ABC", 8);
    EXPECT_TRUE(JaEnviado(w.FArmazem, "ABC", 8));
    // The number picks the route, so the same hash under another number is not known.
    EXPECT_FALSE(JaEnviado(w.FArmazem, "ABC", 0));
    // The pair is unique, and recording it again is not an error.
    EXPECT_NO_THROW(RegistraEnvio(w.FArmazem, "ABC", 8));
    EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"1"});
    EXPECT_EQ(Coluna("select name as v from sqlite_master where type = 'index' and tbl_name = 'arquivos'"),
              std::vector<std::string>{"arquivos_path_hash"});
}

// A store that never recorded an upload has nothing for the one-off NFS-e reset to forget:
// the step is recorded as done without a word, whoever made the store's file before.
TEST_F(Manutencao, NfseResetOnlyInAStoreThatRecordedUploads) {
    // preparo is the SQL run on the file before the first cycle, and anunciado says whether the
    // reset must speak in the log and on the window.
    struct Caso {
        const char* nome;
        std::vector<std::string> preparo;
        bool anunciado;
    };
    // What decides is whether the table arquivos was there, not whether it had rows: the empty old
    // one is announced, a file with only the ERP cache is not. So the step has to look before the
    // store makes its own tables, or a new file would pass for an old one.
    const std::vector<Caso> casos = {
        {"arquivo novo", {}, false},
        {"so os caches do ERP", {"create table status_erp (chave text primary key, situacao text)"}, false},
        {"tabela de envios vazia de um agente antigo", {"create table arquivos (path text, hash text)"}, true},
        {"envios de um agente antigo",
         {"create table arquivos (path text, hash text)", "insert into arquivos values ('" + ROTA_NFSE + "', 'B')"},
         true},
    };
    int k = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new file for each case, since the mark in migracoes would silence the next one.
        BancoLocal.Database = amb.Caminho("caso" + std::to_string(k++) + ".db");
        for (const std::string& sql : c.preparo) Sql(sql);
        // The cases share one log, so only the entries added since this point count.
        const int antes = Contar(amb.LogDoDia(), MSG_NFSE);
        TJanelaGravadora tela;
        TProcessa ciclo(tela);
        ciclo.ResetDedupNfse();
        EXPECT_EQ(Contar(amb.LogDoDia(), MSG_NFSE) - antes, c.anunciado ? 1 : 0);
        EXPECT_EQ(tela.Linhas().size(), c.anunciado ? 2u : 0u);
        EXPECT_EQ(Coluna("select nome as v from migracoes"), std::vector<std::string>{"reset_dedup_nfse_2026_07_28"});
        // This query also shows that the table exists afterwards, even in a file that began
        // without it.
        EXPECT_EQ(Coluna("select count(*) as v from arquivos where path = '" + ROTA_NFSE + "'"),
                  std::vector<std::string>{"0"});
        // Done for good either way.
        TProcessa seguinte(tela);
        // Another object on the same file stays silent, so it is the store that remembers the step
        // and not the TProcessa.
        seguinte.ResetDedupNfse();
        EXPECT_EQ(Contar(amb.LogDoDia(), MSG_NFSE) - antes, c.anunciado ? 1 : 0);
    }
    EXPECT_EQ(amb.LogDoDia().find("ERRO"), std::string::npos) << amb.LogDoDia();
}

TEST_F(Manutencao, OldTableWithRepeatsGetsTheIndex) {
    Sql("create table arquivos (path text, hash text)");
    // The pair r, A is there twice, and a unique index cannot be made until one of them goes.
    Sql("insert into arquivos values ('r', 'A'), ('r', 'A'), ('r', 'B'), ('s', 'A')");
    for (int vez = 0; vez < 2; ++vez) {  // a second store object finds it all made
        TArmazemLocal armazem;
        EXPECT_TRUE(armazem.JaEnviado("r", "A"));
    }
    EXPECT_EQ(Coluna("select path || hash as v from arquivos order by 1"),
              (std::vector<std::string>{"rA", "rB", "sA"}));
    // A plain insert of a pair already there must neither raise nor add a row, so the count stays
    // at 3.
    Sql("insert into arquivos (path, hash) values ('r', 'B')");
    EXPECT_EQ(Coluna("select count(*) as v from arquivos"), std::vector<std::string>{"3"});
}

TEST_F(Manutencao, ResetErrorStaysInTheLogAndTheStepPending) {
    ArquivosComTresRotas();
    // An unknown driver makes the connection fail, and its name must show in the logged message.
    BancoLocal.DriverID = "Oracle";
    w.ResetDedupNfse();
    EXPECT_NE(amb.LogDoDia().find("-ERRO-Class: TProcessa.ResetDedupNfse-mensagem: ERRO: Conexão não criada: "
                                  "driver de banco de dados desconhecido \"Oracle\""),
              std::string::npos)
        << amb.LogDoDia();
    EXPECT_TRUE(janela.Linhas().empty());
    BancoLocal.DriverID = "SQLite";
    // The same object runs the step again once the store answers, so the failure was not taken for
    // done, neither in the store nor in memory.
    w.ResetDedupNfse();
    EXPECT_EQ(Contar(amb.LogDoDia(), MSG_NFSE), 1);
}

}  // namespace
