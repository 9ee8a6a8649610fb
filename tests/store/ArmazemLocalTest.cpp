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

TEST_F(ArmazemLocal, SentLookupFollowsRecordsAndDeletions) {
    {
        // As an older agent left it, with the one-off step still to run.
        TConnection c = TConnection::Local();
        c.Query.SQL = "create table arquivos (path text, hash text)";
        c.Query.ExecSQL();
    }
    TArmazemLocal armazem;
    const std::string nfse = "api/docs/nfse/upload", nfe = "api/docs/nfenfce/upload";
    EXPECT_FALSE(armazem.Enviado(nfse, Digest(1)));
    armazem.RegistraEnvio(nfse, HexSha1(Digest(1)));
    armazem.RegistraEnvio(nfe, HexSha1(Digest(2)));
    EXPECT_TRUE(armazem.Enviado(nfse, Digest(1)));
    EXPECT_FALSE(armazem.Enviado(nfse, Digest(2)));
    EXPECT_TRUE(armazem.Enviado(nfe, Digest(2)));

    // The one-off step forgets its route only.
    EXPECT_TRUE(armazem.EsqueceEnviosUmaVez(MIGRACAO_RESET_NFSE, nfse));
    EXPECT_FALSE(armazem.EsqueceEnviosUmaVez(MIGRACAO_RESET_NFSE, nfse));
    EXPECT_FALSE(armazem.Enviado(nfse, Digest(1)));
    EXPECT_FALSE(armazem.JaEnviado(nfse, HexSha1(Digest(1))));
    EXPECT_TRUE(armazem.Enviado(nfe, Digest(2)));

    // The full re-send forgets every route.
    armazem.ApagaEnvios();
    EXPECT_FALSE(armazem.Enviado(nfe, Digest(2)));
    EXPECT_FALSE(armazem.JaEnviado(nfe, HexSha1(Digest(2))));
    // And what is recorded afterwards is known again at once, by another object too.
    armazem.RegistraEnvio(nfe, HexSha1(Digest(2)));
    EXPECT_TRUE(armazem.Enviado(nfe, Digest(2)));
    EXPECT_TRUE(TArmazemLocal().Enviado(nfe, Digest(2)));
}

}  // namespace
