// The store's owner: its journal by the disk it sits on, and the contents-sent set kept in
// step with every record and deletion.
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include "platform/Disco.h"
#include "settings/Configuracao.h"
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "support/Ambiente.h"

namespace {

std::string Diario() {
    TConnection c = TConnection::Local();
    c.Query.SQL = "pragma journal_mode";
    c.Query.Open();
    return c.Query.FieldByName("journal_mode").AsString();
}

THashSha1 Digest(uint8_t n) {
    THashSha1 h{};
    h.fill(n);
    return h;
}

class ArmazemLocal : public ::testing::Test {
protected:
    void SetUp() override { amb.UsaBancoLocalSQLite(); }
    TAmbienteTeste amb;
};

TEST_F(ArmazemLocal, OnALocalDiskUsesWriteAheadLogging) {
    ASSERT_EQ(TipoDisco(BancoLocal.Database), TTipoDisco::Local);
    TArmazemLocal().JaEnviado("r", "A");
    EXPECT_EQ(Diario(), "wal");
}

// A store on a share keeps a rollback journal; one that had a write-ahead log (made when the
// folder was local, or by an older agent) leaves it at the next cycle, and goes back to it
// once the disk is local again.
TEST_F(ArmazemLocal, OnANetworkShareUsesARollbackJournal) {
    DefinirTipoDisco([](const std::string&) { return TTipoDisco::Remoto; });
    TArmazemLocal().JaEnviado("r", "A");
    EXPECT_EQ(Diario(), "delete");

    BancoLocal.Database = amb.Caminho("antes-local.db");
    DefinirTipoDisco({});
    TArmazemLocal().RegistraEnvio("r", "A");
    ASSERT_EQ(Diario(), "wal");
    DefinirTipoDisco([](const std::string&) { return TTipoDisco::Remoto; });
    TArmazemLocal armazem;
    EXPECT_TRUE(armazem.JaEnviado("r", "A"));  // nothing recorded is lost on the way
    EXPECT_EQ(Diario(), "delete");
    EXPECT_FALSE(std::filesystem::exists(BancoLocal.Database + "-wal"));
    DefinirTipoDisco({});
    TArmazemLocal().JaEnviado("r", "A");
    EXPECT_EQ(Diario(), "wal");
}

TEST_F(ArmazemLocal, SentSetFollowsRecordsAndDeletions) {
    {
        // As an older agent left it, with the one-off step still to run.
        TConnection c = TConnection::Local();
        c.Query.SQL = "create table arquivos (path text, hash text)";
        c.Query.ExecSQL();
    }
    TArmazemLocal armazem;
    const TConjuntoHashes* nfse = armazem.Enviados("api/docs/nfse/upload");
    const TConjuntoHashes* nfe = armazem.Enviados("api/docs/nfenfce/upload");
    ASSERT_NE(nfse, nullptr);
    ASSERT_NE(nfe, nullptr);
    armazem.RegistraEnvio("api/docs/nfse/upload", HexSha1(Digest(1)));
    armazem.RegistraEnvio("api/docs/nfenfce/upload", HexSha1(Digest(2)));
    EXPECT_TRUE(nfse->Contem(Digest(1)));
    EXPECT_FALSE(nfse->Contem(Digest(2)));
    EXPECT_TRUE(nfe->Contem(Digest(2)));

    // The one-off step forgets its route only, in the table and in the set.
    EXPECT_TRUE(armazem.EsqueceEnviosUmaVez(MIGRACAO_RESET_NFSE, "api/docs/nfse/upload"));
    EXPECT_FALSE(armazem.EsqueceEnviosUmaVez(MIGRACAO_RESET_NFSE, "api/docs/nfse/upload"));
    EXPECT_EQ(armazem.Enviados("api/docs/nfse/upload"), nfse);
    EXPECT_EQ(nfse->Tamanho(), 0u);
    EXPECT_FALSE(armazem.JaEnviado("api/docs/nfse/upload", HexSha1(Digest(1))));
    EXPECT_TRUE(nfe->Contem(Digest(2)));

    // The full re-send forgets every route.
    armazem.ApagaEnvios();
    EXPECT_EQ(nfe->Tamanho(), 0u);
    EXPECT_FALSE(armazem.JaEnviado("api/docs/nfenfce/upload", HexSha1(Digest(2))));
    // And what is recorded afterwards is known again at once.
    armazem.RegistraEnvio("api/docs/nfenfce/upload", HexSha1(Digest(2)));
    EXPECT_TRUE(nfe->Contem(Digest(2)));
    EXPECT_EQ(TArmazemLocal().Enviados("api/docs/nfenfce/upload")->Tamanho(), 1u);
}

}  // namespace
