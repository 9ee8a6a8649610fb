/*
 * Tests the database connection on SQLite files in a test folder: the parameters built from
 * settings, the refusal of bad ones, statements and reads through Query, error texts, closing, and
 * waiting for a lock. The settings are the globals BancoLocal and BancoERP, read when a connection
 * or a parameter list is made, so a test fills them first and a TAmbienteTeste stands around it.
 * The TCampo tests at the end use no database: they give hand-built TValorCampo values to a TCampo
 * and fix the text, integer and double read from them, and which readings must raise.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include "platform/Erro.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/SistemaTeste.h"
#include "support/ValorCampoTeste.h"

namespace {

int DescritoresAbertos() { return RecursosAbertos(); }

// Makes the connection as a temporary that is gone at once, so only creation is under test. An
// empty text means that creation worked; an exception other than EErro passes through and fails
// the test.
std::string MensagemAoCriar(bool xERP) {
    try {
        if (xERP)
            TConnection::Erp();
        else
            TConnection::Local();
    } catch (const EErro& e) {
        return e.Mensagem();
    }
    return "";
}

// Values must go into the list untouched: the spaces around the server name and the "=" and ";"
// inside the password are part of the value, and trimming or quoting them would log in with
// something else.
TEST(ParametrosConexao, LocalHasSevenEntriesWithValuesIntact) {
    TAmbienteTeste amb;
    BancoLocal = {"SQLite", " srv ", "3050", "/x/local.db", "sysdba", " s3nh@ = ;x"};
    EXPECT_EQ(ParametrosConexao(false),
              (std::vector<std::string>{"DriverID=SQLite", "Server= srv ", "Port=3050", "Database=/x/local.db",
                                        "CharacterSet=utf8", "User_Name=sysdba", "Password= s3nh@ = ;x"}));
    // Empty settings still give the full list, with nothing after the "=". The character set stays
    // utf8 because it does not come from the settings.
    BancoLocal = {};
    EXPECT_EQ(ParametrosConexao(false),
              (std::vector<std::string>{"DriverID=", "Server=", "Port=", "Database=", "CharacterSet=utf8",
                                        "User_Name=", "Password="}));
}

// The ERP driver is FB although BancoERP is given none and BancoLocal says SQLite, so the two
// settings must not mix.
TEST(ParametrosConexao, ErpHasSixEntriesWithoutACharacterSet) {
    TAmbienteTeste amb;
    BancoLocal = {"SQLite", "", "", "/x/local.db", "", ""};
    BancoERP = {"10.0.0.5", "3051", "C:\\ERP\\DADOS.FDB", "SYSDBA", "pw"};
    EXPECT_EQ(ParametrosConexao(true),
              (std::vector<std::string>{"DriverID=FB", "Server=10.0.0.5", "Port=3051", "Database=C:\\ERP\\DADOS.FDB",
                                        "User_Name=SYSDBA", "Password=pw"}));
    // Names are looked up without regard to case, so "password" finds "Password=pw". A name that
    // is not in the list gives an empty text and no error.
    EXPECT_EQ(ValorParametro(ParametrosConexao(true), "password"), "pw");
    EXPECT_EQ(ValorParametro(ParametrosConexao(true), "CharacterSet"), "");
}

TEST(TConnection, MissingOrUnknownDriverFailsAtCreation) {
    TAmbienteTeste amb;
    struct Caso { std::string driver, database, trecho; };
    // Each case pairs a bad setting with a piece of the message it must give. The driver name is
    // not trimmed, so "SQLite " is unknown, though its case is ignored. An in-memory database
    // would be new and empty for each connection, which is why a file is demanded. SQLite creates
    // a missing file but not a missing folder, hence the last case.
    const std::vector<Caso> casos = {
        {"", amb.Caminho("a.db"), "DriverID vazio"},
        {"MySQL", amb.Caminho("a.db"), "desconhecido \"MySQL\""},
        {"SQLite ", amb.Caminho("a.db"), "desconhecido \"SQLite \""},
        {"SQLite", "", "Database vazio"},
        {"SQLite", ":memory:", "precisa ser um arquivo"},
        {"SQLite", amb.Caminho("nao-existe/a.db"), "unable to open database file"},
    };
    for (const auto& c : casos) {
        BancoLocal = {c.driver, "", "", c.database, "", ""};
        // A creation that works gives an empty message, where the piece is not found either, so a
        // setting wrongly accepted fails here too.
        EXPECT_NE(MensagemAoCriar(false).find(c.trecho), std::string::npos)
            << "driver '" << c.driver << "' database '" << c.database << "': " << MensagemAoCriar(false);
    }
    // Nothing was created as a side effect of the refused openings.
    EXPECT_FALSE(std::filesystem::exists(amb.Caminho("a.db")));
}

TEST(TConnection, SqliteExecutesOpensAndCountsWithTextParameters) {
    TAmbienteTeste amb;
    // The driver name in lower case is accepted.
    BancoLocal = {"sqlite", "", "", amb.Caminho("l.db"), "", ""};
    {
        TConnection c = TConnection::Local();
        EXPECT_EQ(c.Parametros().size(), 7u);
        c.Query.SQL = "create table t (k text, n integer, r real, v text)";
        c.Query.ExecSQL();
        // The values are given as text, and the column types make SQLite store "1" as an integer
        // and "1.5" as a real.
        c.Query.SQL = "insert into t (k, n, r, v) values (:k, :n, :r, :v)";
        const char* valores[][4] = {{"a", "1", "1.5", "x"}, {"b'); drop table t; --", "2", "2.5", "y"}};
        // The same SQL runs twice with new values. The second key would end the statement and drop
        // the table if it were pasted into the SQL; it comes back as a plain value only because it
        // is bound.
        for (auto& v : valores) {
            c.Query.ParamByName("k", v[0]);
            c.Query.ParamByName("N", v[1]);  // names match without regard to case
            c.Query.ParamByName("r", v[2]);
            c.Query.ParamByName("v", v[3]);
            c.Query.ExecSQL();
        }
        c.Query.SQL = "insert into t (k, n, r, v) values ('c', null, null, null)";
        c.Query.ExecSQL();
    }
    // A fresh connection sees every committed row.
    TConnection c = TConnection::Local();
    // "n + 0" is an expression, so the result column has no declared type and the read has to go
    // by the value itself. Null plus zero stays null, which the third row needs.
    c.Query.SQL = "select k, n + 0 as n, r, v from t order by k";
    c.Query.Open();
    // The count is the whole result before the first Next, and it is still 3 when the cursor has
    // passed the end.
    EXPECT_EQ(c.Query.RecordCount(), 3);
    ASSERT_FALSE(c.Query.Eof());
    EXPECT_EQ(c.Query.FieldByName("K").AsString(), "a");
    EXPECT_EQ(c.Query.FieldByName("n").AsInteger(), 1);
    EXPECT_DOUBLE_EQ(c.Query.FieldByName("r").AsFloat(), 1.5);
    c.Query.Next();
    EXPECT_EQ(c.Query.FieldByName("k").AsString(), "b'); drop table t; --");
    EXPECT_EQ(c.Query.FieldByName("n").AsString(), "2");
    c.Query.Next();
    EXPECT_EQ(c.Query.FieldByName("k").AsString(), "c");
    // A null reads as an empty text, so only IsNull tells it from a stored "".
    EXPECT_TRUE(c.Query.FieldByName("n").IsNull());
    EXPECT_TRUE(c.Query.FieldByName("v").IsNull());
    EXPECT_FALSE(c.Query.FieldByName("k").IsNull());
    EXPECT_EQ(c.Query.FieldByName("v").AsString(), "");
    // A column that the result does not have raises; it must not pass for a null.
    EXPECT_THROW(c.Query.FieldByName("nao_tem"), EErro);
    c.Query.Next();
    EXPECT_TRUE(c.Query.Eof());
    EXPECT_EQ(c.Query.RecordCount(), 3);
    c.Query.Close();
    EXPECT_FALSE(c.Query.Active());
}

TEST(TConnection, StatementErrorsArriveWithTheDriversMessage) {
    TAmbienteTeste amb;
    BancoLocal = {"SQLite", "", "", amb.Caminho("l.db"), "", ""};
    TConnection c = TConnection::Local();
    c.Query.SQL = "delete from arquivos";
    try {
        c.Query.ExecSQL();
        FAIL() << "sem erro";
    } catch (const EErro& e) {
        EXPECT_NE(e.Mensagem().find("no such table: arquivos"), std::string::npos) << e.Mensagem();
    }
    // A parameter left without a value raises at Open instead of going in as null.
    c.Query.SQL = "select :faltando";
    EXPECT_THROW(c.Query.Open(), EErro);
    // SQLite prepares only the first statement of a text. Taking this one would run the create and
    // drop the rest without a word, so the whole text is refused.
    c.Query.SQL = "create table a (x); drop table a";
    EXPECT_THROW(c.Query.ExecSQL(), EErro);
}

TEST(TConnection, LeavesNothingOpenOnSuccessOrFailure) {
    TAmbienteTeste amb;
    BancoLocal = {"SQLite", "", "", amb.Caminho("l.db"), "", ""};
    { TConnection c = TConnection::Local(); c.Query.SQL = "create table t (x)"; c.Query.ExecSQL(); }
    // Counted after the database and its table are made, so what the first connection sets up is
    // not taken for a leak.
    const int antes = DescritoresAbertos();
    for (int i = 0; i < 50; ++i) {
        // Each round leaves one result open, then fails to open another on the same connection,
        // and lets the destructor clean up after both.
        TConnection c = TConnection::Local();
        c.Query.SQL = "select x from t";
        c.Query.Open();  // left open: the destructor closes it
        try {
            c.Query.SQL = "select nada from lugar_nenhum";
            c.Query.Open();
        } catch (const EErro&) {
        }
    }
    // Odd rounds use a known driver with a folder that does not exist, even ones an unknown driver
    // with a good path, so creation fails in two different ways.
    for (int i = 0; i < 50; ++i) {
        BancoLocal.DriverID = (i % 2) ? "SQLite" : "desconhecido";
        BancoLocal.Database = (i % 2) ? amb.Caminho("sem/pasta.db") : amb.Caminho("l.db");
        EXPECT_THROW(TConnection::Local(), EErro);
    }
    EXPECT_EQ(DescritoresAbertos(), antes);
}

TEST(TConnection, WaitsForAnotherProcessToReleaseTheDatabase) {
    TAmbienteTeste amb;
    const std::string arq = amb.Caminho("l.db");
    BancoLocal = {"SQLite", "", "", arq, "", ""};
    { TConnection c = TConnection::Local(); c.Query.SQL = "create table t (x)"; c.Query.ExecSQL(); }

    // Another writer holds the write lock for a moment.
    sqlite3* outro = nullptr;
    ASSERT_EQ(sqlite3_open(arq.c_str(), &outro), SQLITE_OK);
    // "begin immediate" takes the write lock at once. The thread commits 400 ms later, so the
    // connection and the insert below meet a locked database.
    ASSERT_EQ(sqlite3_exec(outro, "begin immediate; insert into t values (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread libera([outro] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        sqlite3_exec(outro, "commit", nullptr, nullptr, nullptr);
    });
    {
        TConnection c = TConnection::Local();
        c.Query.SQL = "insert into t values (:x)";
        c.Query.ParamByName("x", "2");
        // The insert must wait for the lock, longer than the 400 ms it is held, and not fail as
        // busy.
        EXPECT_NO_THROW(c.Query.ExecSQL());
    }
    // The thread still uses the handle until it ends, so it is joined before the handle is closed.
    libera.join();
    sqlite3_close(outro);
    TConnection c = TConnection::Local();
    c.Query.SQL = "select x from t";
    c.Query.Open();
    // One row comes from the other writer and one from the insert that waited.
    EXPECT_EQ(c.Query.RecordCount(), 2);
}

TEST(TCampo, TextOfTypedValues) {
    struct Caso { TValorCampo v; std::string texto; int64_t inteiro; double real; };
    // A decimal is its integer times ten to the scale: 1250 with scale -2 is 12.50.
    auto dec = [](int64_t i, int e) { TValorCampo v; v.tipo = TValorCampo::Tipo::Decimal; v.inteiro = i; v.escala = e; return v; };
    TValorCampo data; data.tipo = TValorCampo::Tipo::Data; data.ano = 2024; data.mes = 3; data.dia = 7;
    TValorCampo hora; hora.tipo = TValorCampo::Tipo::Hora; hora.hora = 9; hora.minuto = 5; hora.segundo = 1;
    TValorCampo dh = data; dh.tipo = TValorCampo::Tipo::DataHora; dh.hora = 23; dh.minuto = 59; dh.segundo = 58;
    TValorCampo nulo;
    // The text keeps the digits the scale asks for, so 1250 at -2 is "12.50" and -5 at -2 is
    // "-0.05", with the sign kept although the whole part is zero. AsInteger cuts toward zero:
    // -123.456 gives -123. INT64_MIN has no positive counterpart in 64 bits, so its digits cannot
    // be had by negating it.
    const std::vector<Caso> casos = {
        {dec(1250, -2), "12.50", 12, 12.5}, {dec(-5, -2), "-0.05", 0, -0.05}, {dec(7, 0), "7", 7, 7},
        {dec(-123456, -3), "-123.456", -123, -123.456},
        {dec(INT64_MIN, -2), "-92233720368547758.08", -92233720368547758, -92233720368547758.08},
        {dec(12, 2), "1200", 1200, 1200},
        {data, "2024-03-07", 0, 0}, {hora, "09:05:01", 0, 0}, {dh, "2024-03-07 23:59:58", 0, 0}, {nulo, "", 0, 0},
    };
    for (const auto& c : casos) {
        TCampo campo(&c.v);
        EXPECT_EQ(campo.AsString(), c.texto);
        // Only decimals and nulls read as numbers here, a null as 0. Dates and times raise, and
        // the zeros in their cases are not compared.
        if (c.v.tipo == TValorCampo::Tipo::Decimal || c.v.tipo == TValorCampo::Tipo::Nulo) {
            EXPECT_EQ(campo.AsInteger(), c.inteiro) << c.texto;
            EXPECT_DOUBLE_EQ(campo.AsFloat(), c.real) << c.texto;
        } else {
            EXPECT_THROW(campo.AsInteger(), EErro) << c.texto;
            EXPECT_THROW(campo.AsFloat(), EErro) << c.texto;
        }
    }
    TValorCampo t; t.tipo = TValorCampo::Tipo::Texto; t.texto = "12a";
    EXPECT_THROW(TCampo(&t).AsInteger(), EErro);
    t.texto = "-42";
    EXPECT_EQ(TCampo(&t).AsInteger(), -42);
    // A text is read whole, in the kind asked for.
    const std::vector<std::pair<std::string, std::string>> recusas = {
        {"12a", "'12a' não é um valor numérico válido"}, {"", "'' não é um valor numérico válido"}};
    for (const auto& [texto, msg] : recusas) {
        t.texto = texto;
        try {
            TCampo(&t).AsFloat();
            ADD_FAILURE() << texto;
        } catch (const EErro& e) {
            EXPECT_EQ(e.Mensagem(), msg);
        }
    }
    // A text is not cut the way a decimal is: "2.5" is a double but raises as an integer, while
    // the decimal 12.50 gives 12.
    t.texto = "2.5";
    EXPECT_DOUBLE_EQ(TCampo(&t).AsFloat(), 2.5);
    EXPECT_THROW(TCampo(&t).AsInteger(), EErro);
}

}  // namespace

namespace {

// Same form as the decimals above: i times ten to e, held in 64 bits, beside the digits-as-text
// values of DecimalLargo.
TValorCampo Decimal64(int64_t i, int e) {
    TValorCampo v;
    v.tipo = TValorCampo::Tipo::Decimal;
    v.inteiro = i;
    v.escala = e;
    return v;
}

}  // namespace

// INT128 and DECFLOAT values, as the Firebird driver gives them: their digits, read as exactly
// as a 64-bit NUMERIC; DECFLOAT's NaN and infinities read as text and never as a number.
TEST(TCampo, WideDecimalsAndDecFloatSpecials) {
    using E = TValorCampo::Especial;
    struct Caso {
        TValorCampo v;
        std::string texto;
        std::optional<int64_t> inteiro;  // nothing: AsInteger raises
        std::optional<double> real;      // nothing: AsFloat raises
    };
    // The cases sit at the edges. 9223372036854775808 is 2^63, which fits 64 bits only when
    // negative, so the positive one refuses AsInteger. With scale -1, ...807 is first cut to
    // 922337203685477580, so the range is judged on the scaled value and not on the digits.
    // 1e-6176 is too small for a double and gives 0, but 1e6144 is too large and raises.
    const Caso casos[] = {
        {DecimalLargo(false, "1234567890123456789012345", -2), "12345678901234567890123.45", std::nullopt, 1.2345678901234568e22},
        {DecimalLargo(true, "170141183460469231731687303715884105728", 0), "-170141183460469231731687303715884105728",
         std::nullopt, -1.7014118346046923e38},
        {DecimalLargo(true, "9223372036854775808", 0), "-9223372036854775808", INT64_MIN, -9.2233720368547758e18},
        {DecimalLargo(false, "9223372036854775808", 0), "9223372036854775808", std::nullopt, 9.2233720368547758e18},
        {DecimalLargo(false, "9223372036854775807", -1), "922337203685477580.7", 922337203685477580, 9.223372036854776e17},
        {DecimalLargo(true, "15", -1), "-1.5", -1, -1.5},
        {DecimalLargo(true, "0", -1), "0.0", 0, -0.0},                       // DECFLOAT's -0.0: no sign in text
        {DecimalLargo(false, "1", -6176), "0." + std::string(6175, '0') + "1", 0, 0.0},
        {DecimalLargo(false, "1000000000000000000000000000000000", 6111), "1" + std::string(6144, '0'), std::nullopt,
         std::nullopt},                                               // past a double
        {DecimalLargo(false, "0", 0, E::NaN), "NaN", std::nullopt, std::nullopt},
        {DecimalLargo(false, "0", 0, E::SNaN), "sNaN", std::nullopt, std::nullopt},
        {DecimalLargo(false, "0", 0, E::Infinito), "Infinity", std::nullopt, std::nullopt},
        {DecimalLargo(true, "0", 0, E::Infinito), "-Infinity", std::nullopt, std::nullopt},
        {Decimal64(5, 18), "5000000000000000000", 5000000000000000000, 5e18},
        {Decimal64(INT64_MAX, -18), "9.223372036854775807", 9, 9.223372036854775807},
    };
    for (const auto& c : casos) {
        TCampo campo(&c.v);
        EXPECT_EQ(campo.AsString(), c.texto);
        // The message shows 50 characters at most, since some of these texts run past 6,000
        // digits.
        if (c.inteiro) EXPECT_EQ(campo.AsInteger(), *c.inteiro) << c.texto.substr(0, 50);
        else EXPECT_THROW(campo.AsInteger(), EErro) << c.texto.substr(0, 50);
        // Compared exactly, so the nearest double is demanded. -0.0 equals 0.0 here, so the sign
        // of a zero is not tested.
        if (c.real) EXPECT_EQ(campo.AsFloat(), *c.real) << c.texto.substr(0, 50);
        else EXPECT_THROW(campo.AsFloat(), EErro) << c.texto.substr(0, 50);
    }
}

// A scale no database makes, as a hostile server once sent it: an INTEGER with scale +30
// overflowed a signed multiplication, scale -2147483648 negated INT_MIN, and -100,000,000 built
// a number of a hundred million digits. Each is an error now, and nothing is built.
TEST(TCampo, ScalesNoDatabaseMakesAreRefused) {
    // Scale 30 is inside the limit: the text is 5 and thirty zeros, the double 5e30. Only
    // AsInteger raises, because the value is past 64 bits.
    const TValorCampo mais30 = Decimal64(5, 30);
    EXPECT_EQ(TCampo(&mais30).AsString(), "5" + std::string(30, '0'));
    EXPECT_THROW(TCampo(&mais30).AsInteger(), EErro);
    EXPECT_DOUBLE_EQ(TCampo(&mais30).AsFloat(), 5e30);
    // The values one step past the limit on either side, then the ends of the int range. INT32_MIN
    // cannot be negated in an int, so the check must come before the scale's sign is turned.
    for (int escala : {INT32_MIN, -100000000, ESCALA_DECIMAL_MAXIMA + 1, -ESCALA_DECIMAL_MAXIMA - 1, INT32_MAX}) {
        // Both forms of decimal go through the same refusal. The list lives for the whole inner
        // loop, so the pointer given to TCampo stays good.
        for (const TValorCampo& v : {Decimal64(1, escala), DecimalLargo(false, "1", escala)}) {
            TCampo campo(&v);
            EXPECT_THROW(campo.AsString(), EErro) << escala;
            EXPECT_THROW(campo.AsInteger(), EErro) << escala;
            EXPECT_THROW(campo.AsFloat(), EErro) << escala;
        }
    }
}
