// The Firebird driver against the real test server: types, NULLs, text BLOBs, the
// WIN1252 bytes of a database made on Windows, named parameters, the ERP's read-only
// transactions and failures to connect.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "platform/Erro.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"

namespace {

struct TLinhas {
    std::vector<std::string> colunas;
    std::vector<std::vector<TValorCampo>> linhas;
};

TLinhas LeTudo(IDriver& d, const std::string& sql,
               const std::vector<std::pair<std::string, std::string>>& params = {}) {
    TLinhas r;
    auto c = d.Abrir(sql, params);
    r.colunas = c->Colunas();
    std::vector<TValorCampo> l;
    while (c->Proxima(l)) {
        for (const auto& v : l) v.Resolve();  // BLOBs are read on demand, while the cursor is open
        r.linhas.push_back(l);
    }
    return r;
}

class DriverFirebird : public ::testing::Test {
protected:
    TBancoFbTeste banco{"driver"};
};

TEST_F(DriverFirebird, ReadsEachTypeWithExactValueAndNulls) {
    banco.Executa({
        "create table T (ID integer, PEQ smallint, GRANDE bigint, VALOR numeric(15,2), "
        "QUATRO numeric(18,4), PEQDEC numeric(4,1), REAL_ double precision, F float, D date, H time, "
        "TS timestamp, C char(5), V varchar(20), B blob sub_type text, BIN blob sub_type binary, "
        "L boolean)",
        "insert into T values (1, -7, 9007199254740993, 12.50, -0.0005, -12.3, 0.1, 1.5, "
        "date '2024-03-09', time '07:05:03', timestamp '1999-12-31 23:59:58', 'ab', 'xy', 'texto', "
        "x'00FF41', true)",
        "insert into T (ID) values (2)",
    });
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    auto r = LeTudo(*d, "select * from T order by ID");
    ASSERT_EQ(r.linhas.size(), 2u);
    const std::vector<std::string> nomes{"ID", "PEQ", "GRANDE", "VALOR", "QUATRO", "PEQDEC", "REAL_", "F",
                                         "D", "H", "TS", "C", "V", "B", "BIN", "L"};
    EXPECT_EQ(r.colunas, nomes);
    const auto& a = r.linhas[0];
    using T = TValorCampo::Tipo;
    EXPECT_EQ(a[0].tipo, T::Inteiro); EXPECT_EQ(a[0].inteiro, 1);
    EXPECT_EQ(a[1].tipo, T::Inteiro); EXPECT_EQ(a[1].inteiro, -7);
    EXPECT_EQ(a[2].tipo, T::Inteiro); EXPECT_EQ(a[2].inteiro, 9007199254740993LL);  // beyond a double
    EXPECT_EQ(a[3].tipo, T::Decimal); EXPECT_EQ(a[3].inteiro, 1250); EXPECT_EQ(a[3].escala, -2);
    EXPECT_EQ(a[4].tipo, T::Decimal); EXPECT_EQ(a[4].inteiro, -5); EXPECT_EQ(a[4].escala, -4);
    EXPECT_EQ(a[5].tipo, T::Decimal); EXPECT_EQ(a[5].inteiro, -123); EXPECT_EQ(a[5].escala, -1);
    EXPECT_EQ(a[6].tipo, T::Real); EXPECT_EQ(a[6].real, 0.1);
    EXPECT_EQ(a[7].tipo, T::Real); EXPECT_EQ(a[7].real, 1.5);
    EXPECT_EQ(a[8].tipo, T::Data);
    EXPECT_EQ((std::vector<int>{a[8].ano, a[8].mes, a[8].dia}), (std::vector<int>{2024, 3, 9}));
    EXPECT_EQ(a[9].tipo, T::Hora);
    EXPECT_EQ((std::vector<int>{a[9].hora, a[9].minuto, a[9].segundo}), (std::vector<int>{7, 5, 3}));
    EXPECT_EQ(a[10].tipo, T::DataHora);
    EXPECT_EQ((std::vector<int>{a[10].ano, a[10].mes, a[10].dia, a[10].hora, a[10].minuto, a[10].segundo}),
              (std::vector<int>{1999, 12, 31, 23, 59, 58}));
    EXPECT_EQ(a[11].tipo, T::Texto); EXPECT_EQ(a[11].texto, "ab   ");  // CHAR comes padded
    EXPECT_EQ(a[12].texto, "xy");
    EXPECT_EQ(a[13].tipo, T::Texto); EXPECT_EQ(a[13].texto, "texto");
    EXPECT_EQ(a[14].texto, std::string("\x00\xFF\x41", 3));  // binary BLOB bytes untouched
    EXPECT_EQ(a[15].tipo, T::Inteiro); EXPECT_EQ(a[15].inteiro, 1);
    for (size_t i = 1; i < r.linhas[1].size(); ++i)
        EXPECT_EQ(r.linhas[1][i].tipo, T::Nulo) << "coluna " << nomes[i];
}

TEST_F(DriverFirebird, Win1252TextArrivesAsUtf8InCharVarcharAndBlobColumns) {
    std::string terco;
    for (int i = 0; i < 3000; ++i) terco += "ação ";
    const std::string longo = terco + terco + terco;  // 45000 characters: several BLOB segments
    banco.Executa({"create table T (C char(6), V varchar(30), B blob sub_type text)",
                   "insert into T values ('Maçã', 'Situação Ótima €', '" + terco + "')",
                   "update T set B = B || B || B"});
    // One byte per letter on disk: the database really is WIN1252.
    EXPECT_EQ(banco.Valor("select octet_length(V) from T"), "16");
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    auto r = LeTudo(*d, "select C, V, B, coalesce(cast(null as varchar(5)), B) as M from T");
    ASSERT_EQ(r.linhas.size(), 1u);
    EXPECT_EQ(r.linhas[0][0].texto, "Maçã  ");
    EXPECT_EQ(r.linhas[0][1].texto, "Situação Ótima €");
    EXPECT_EQ(r.linhas[0][2].texto, longo);
    EXPECT_EQ(r.linhas[0][3].texto, longo);  // coalesce with a BLOB yields a BLOB
}

TEST_F(DriverFirebird, BlobReadOnlyWhenAskedUntilTheQueryEnds) {
    banco.Executa({"create table T (ID integer, B blob sub_type text)",
                   "insert into T values (1, 'primeiro ç')", "insert into T values (2, 'último')"});
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    IDriver* bruto = d.get();
    TQuery q(bruto);
    q.SQL = "select ID, B from T order by ID";
    q.Open();
    q.Next();  // the first row's BLOB is never asked for
    ASSERT_FALSE(q.Eof());
    TCampo ultimo = q.FieldByName("B");
    // The last row is still readable after the cursor reported its end.
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(ultimo.AsString(), "último");
    std::vector<TValorCampo> guardada;
    {
        auto c = d->Abrir("select B from T where ID = 1", {});
        ASSERT_TRUE(c->Proxima(guardada));
    }
    // Read after its query closed: a clear error, never a dangling read.
    EXPECT_THROW(TCampo(&guardada[0]).AsString(), EErro);
}

TEST_F(DriverFirebird, NamedParametersAreValuesAndColonsInLiteralsAreNotParameters) {
    banco.Executa({"create table T (ID integer, NOME varchar(40), OBS varchar(40))",
                   "insert into T values (1, 'O''Brien', 'hora 10:30 :x')",
                   "insert into T values (2, 'x', 'hora 10:30 :x')"});
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    // The quote inside the value stays a value; ":30" and ":x" inside the literal are text.
    auto r = LeTudo(*d, "select ID, ':nome' as LIT from T where NOME = :nome and OBS = 'hora 10:30 :x' "
                        "and ID = :id",
                    {{"nome", "O'Brien"}, {"id", "1"}});
    ASSERT_EQ(r.linhas.size(), 1u);
    EXPECT_EQ(r.linhas[0][0].inteiro, 1);
    EXPECT_EQ(r.linhas[0][1].texto, ":nome");
    // A value that would break out of a literal if it were pasted into the text.
    d->Executar("update T set OBS = :o where ID = :id", {{"o", "'); delete from T; --"}, {"id", "2"}});
    EXPECT_EQ(banco.Valor("select count(*) from T"), "2");
    EXPECT_EQ(banco.Valor("select OBS from T where ID = 2"), "'); delete from T; --");
    // The same name used twice takes the same value.
    auto dup = LeTudo(*d, "select ID from T where ID = :id or ID = :id + 5", {{"ID", "2"}});
    ASSERT_EQ(dup.linhas.size(), 1u);
    EXPECT_EQ(dup.linhas[0][0].inteiro, 2);
    EXPECT_THROW(d->Abrir("select ID from T where ID = :falta", {}), EErro);
}

TEST_F(DriverFirebird, EachStatementSeesWhatAnotherConnectionWroteAfter) {
    banco.Executa("create table T (ID integer)");
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    EXPECT_EQ(LeTudo(*d, "select ID from T").linhas.size(), 0u);
    banco.Executa("insert into T values (7)");
    // With a transaction kept open from the first statement, this would still see nothing.
    EXPECT_EQ(LeTudo(*d, "select ID from T").linhas.size(), 1u);
    // A cursor dropped before its end also ends its transaction.
    banco.Executa("insert into T values (8)");
    { auto c = d->Abrir("select ID from T", {}); std::vector<TValorCampo> l; ASSERT_TRUE(c->Proxima(l)); }
    banco.Executa("insert into T values (9)");
    EXPECT_EQ(LeTudo(*d, "select ID from T").linhas.size(), 3u);
}

TEST_F(DriverFirebird, StatementWithoutCursorGivesOneRowAndWritesAtTheRightTime) {
    banco.Executa("create table T (ID integer generated by default as identity, NOME varchar(10))");
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    {
        // RETURNING gives its one row; the insert commits when that row's cursor goes.
        auto c = d->Abrir("insert into T (NOME) values (:n) returning ID, NOME", {{"n", "maria"}});
        EXPECT_EQ(c->Colunas(), (std::vector<std::string>{"ID", "NOME"}));
        std::vector<TValorCampo> l;
        ASSERT_TRUE(c->Proxima(l));
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[0].tipo, TValorCampo::Tipo::Inteiro);
        EXPECT_EQ(l[0].inteiro, 1);
        EXPECT_EQ(l[1].texto, "maria");
        EXPECT_FALSE(c->Proxima(l));
        EXPECT_EQ(banco.Valor("select count(*) from T"), "0");
    }
    EXPECT_EQ(banco.Valor("select NOME from T where ID = 1"), "maria");
    // Without outputs there is nothing to wait for: committed before the cursor goes.
    auto c = d->Abrir("update T set NOME = 'novo'", {});
    EXPECT_TRUE(c->Colunas().empty());
    EXPECT_EQ(banco.Valor("select NOME from T where ID = 1"), "novo");
}

TEST_F(DriverFirebird, StatementErrorBringsTheServerTextAndTheConnectionStaysUsable) {
    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::LeituraEscrita);
    try {
        d->Abrir("select NADA from TABELA_QUE_NAO_EXISTE", {});
        FAIL() << "esperava EErro";
    } catch (const EErro& e) {
        EXPECT_NE(std::string(e.what()).find("TABELA_QUE_NAO_EXISTE"), std::string::npos) << e.what();
    }
    EXPECT_EQ(LeTudo(*d, "select 1 as UM from rdb$database").linhas.size(), 1u);
}

TEST(DriverFirebirdConexao, ConnectionFailureRaisesEErroWithoutThePassword) {
    TBancoFbTeste banco{"driver-conexao"};
    const std::string senhaErrada = "senha-errada-XYZ123";
    auto params = banco.ParametrosDriver(senhaErrada);
    std::vector<std::vector<std::string>> casos{
        params,
        {"DriverID=FB", "Server=127.0.0.1", "Port=1", "Database=" + banco.caminho, "User_Name=SYSDBA",
         "Password=" + senhaErrada},
        {"DriverID=FB", "Server=" + banco.servidor.host, "Port=" + banco.servidor.porta,
         "Database=" + banco.caminho + ".nao-existe", "User_Name=SYSDBA", "Password=" + banco.servidor.senha},
    };
    for (const auto& caso : casos) {
        try {
            CriaDriverFirebird(caso, TAcessoFirebird::SomenteLeitura);
            ADD_FAILURE() << "esperava EErro para " << caso[3];
        } catch (const EErro& e) {
            const std::string t = e.what();
            EXPECT_FALSE(t.empty());
            EXPECT_EQ(t.find(senhaErrada), std::string::npos) << t;
            EXPECT_EQ(t.find(banco.servidor.senha), std::string::npos) << t;
        }
    }
}

TEST(DriverFirebirdConexao, ErpTConnectionUsesBancoERPWithoutACharacterSet) {
    TAmbienteTeste amb;
    TBancoFbTeste banco{"driver-tconn"};
    banco.Executa({"create table NFCE_MASTER (CHAVE varchar(44), SITUACAO char(1))",
                   "insert into NFCE_MASTER values ('" + ChaveTeste(65, 1) + "', 'D')"});
    BancoERP = {banco.servidor.host, banco.servidor.porta, banco.caminho, "SYSDBA", banco.servidor.senha};
    TConnection c = TConnection::Erp();
    EXPECT_EQ(c.Parametros().size(), 6u);
    c.Query.SQL = "select SITUACAO from NFCE_MASTER where CHAVE = :chave";
    c.Query.ParamByName("chave", ChaveTeste(65, 1));
    c.Query.Open();
    ASSERT_FALSE(c.Query.Eof());
    EXPECT_EQ(c.Query.FieldByName("SITUACAO").AsString(), "D");
    c.Query.Next();
    EXPECT_TRUE(c.Query.Eof());
}

// Where the parameters point: "Server" and "Port", or, with the server blank, a database named
// the way Firebird's own clients write it; a path with a drive letter is a server on this PC.
TEST(DriverFirebirdConexao, ServerAndPortFromTheParametersOrTheDatabaseName) {
    TBancoFbTeste banco{"driver-destino"};
    const auto& s = banco.servidor;
    const std::vector<std::vector<std::string>> alcancam{
        {"Server=", "Port=", "Database=" + s.host + "/" + s.porta + ":" + banco.caminho},
        {"Server=", "Port=" + s.porta, "Database=" + s.host + ":" + banco.caminho},
        {"Server=" + s.host, "Port= " + s.porta + " ", "Database=" + banco.caminho},
    };
    for (const auto& caso : alcancam) {
        SCOPED_TRACE(caso[2]);
        std::vector<std::string> params{"DriverID=FB", caso[0], caso[1], caso[2], "User_Name=SYSDBA",
                                        "Password=" + s.senha};
        auto d = CriaDriverFirebird(params, TAcessoFirebird::SomenteLeitura);
        EXPECT_EQ(LeTudo(*d, "select 1 as UM from rdb$database").linhas.size(), 1u);
    }
    struct TFalha {
        std::vector<std::string> params;
        std::string trecho;
    };
    const std::vector<TFalha> falham{
        {{"Server=", "Port=1", "Database=C:\\ERP\\DADOS.FDB"}, "localhost:1"},
        {{"Server=" + s.host, "Port=porta", "Database=" + banco.caminho}, "Porta do servidor Firebird inválida"},
        {{"Server=" + s.host, "Port=70000", "Database=" + banco.caminho}, "Porta do servidor Firebird inválida"},
    };
    for (const auto& caso : falham) {
        SCOPED_TRACE(caso.trecho);
        std::vector<std::string> params{"DriverID=FB", caso.params[0], caso.params[1], caso.params[2],
                                        "User_Name=SYSDBA", "Password=" + s.senha};
        try {
            CriaDriverFirebird(params, TAcessoFirebird::SomenteLeitura);
            ADD_FAILURE() << "esperava falha";
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
        }
    }
}

// What the server says of the transactions of every user attachment but the asking one.
std::string TransacoesDosOutros(TBancoFbTeste& banco) {
    return banco.Valor(
        "select list(t.MON$ISOLATION_MODE || '/' || t.MON$READ_ONLY || '/' || t.MON$LOCK_TIMEOUT) "
        "from MON$TRANSACTIONS t join MON$ATTACHMENTS a on a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID "
        "where a.MON$ATTACHMENT_ID <> current_connection and a.MON$SYSTEM_FLAG = 0");
}

// The ERP is read, never written: each statement runs in a read-only, read-committed
// (record version) transaction that does not wait for locks.
TEST(DriverFirebirdConexao, ErpReadsInAReadOnlyTransactionWithoutWaitingForLocks) {
    TAmbienteTeste amb;
    TBancoFbTeste banco{"driver-leitura"};
    banco.Executa({"create table T (ID integer, SITUACAO char(1))", "insert into T values (1, 'D')",
                   "insert into T values (2, 'D')"});
    BancoERP = {banco.servidor.host, banco.servidor.porta, banco.caminho, "SYSDBA", banco.servidor.senha};
    TConnection c = TConnection::Erp();
    c.Query.SQL = "select ID, SITUACAO from T order by ID";
    c.Query.Open();
    ASSERT_FALSE(c.Query.Eof());
    // isolation 2: read committed, record version; read only; lock timeout 0: no wait. A 4.0
    // server in its default settings (ReadConsistency = 1) runs every read committed
    // transaction as read consistency, isolation 4, which waits for no lock either.
    EXPECT_EQ(TransacoesDosOutros(banco), SerieServidorFb() == 4 ? "4/1/0" : "2/1/0");
    c.Query.Close();
    EXPECT_EQ(TransacoesDosOutros(banco), "");

    // Another attachment is changing row 1 and holds its lock: the read does not wait for
    // it and sees the row as last committed.
    TBancoFbTeste::TPendente mudando(banco, "update T set SITUACAO = 'O' where ID = 1");
    c.Query.SQL = "select SITUACAO from T where ID = :id";
    c.Query.ParamByName("id", "1");
    c.Query.Open();
    ASSERT_FALSE(c.Query.Eof());
    EXPECT_EQ(c.Query.FieldByName("SITUACAO").AsString(), "D");
    c.Query.Close();

    c.Query.SQL = "update T set SITUACAO = 'X' where ID = 2";
    EXPECT_THROW(c.Query.ExecSQL(), EErro);
    EXPECT_EQ(banco.Valor("select SITUACAO from T where ID = 2"), "D");
}

#ifndef _WIN32  // a silent server made of a plain socket; these tests need the Firebird server anyway
// A host that takes the connection and never answers: the attachment gives up after its
// connect timeout, saying so, instead of waiting for as long as the connection stays up.
TEST(DriverFirebirdConexao, SilentServerFailsWithAClearError) {
    const int escuta = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(escuta, 0);
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&end), sizeof end), 0);
    ASSERT_EQ(::listen(escuta, 4), 0);  // the kernel completes the handshake; nobody speaks
    socklen_t tam = sizeof end;
    ASSERT_EQ(::getsockname(escuta, reinterpret_cast<sockaddr*>(&end), &tam), 0);
    const std::string porta = std::to_string(ntohs(end.sin_port));
    try {
        CriaDriverFirebird({"DriverID=FB", "Server=127.0.0.1", "Port=" + porta, "Database=/erp/nao-responde.fdb",
                            "User_Name=SYSDBA", "Password=segredo-mudo"},
                           TAcessoFirebird::SomenteLeitura);
        ADD_FAILURE() << "esperava EErro";
    } catch (const EErro& e) {
        const std::string t = e.what();
        EXPECT_NE(t.find("não respondeu"), std::string::npos) << t;
        EXPECT_NE(t.find("127.0.0.1:" + porta), std::string::npos) << t;
        EXPECT_EQ(t.find("segredo-mudo"), std::string::npos) << t;
    }
    ::close(escuta);
}
#endif

}  // namespace
