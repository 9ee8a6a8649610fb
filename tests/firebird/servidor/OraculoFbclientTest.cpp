// Our client against Debian's own Firebird client, as an oracle: the same statements through
// both give the same values, column by column, on tables of every type at its limits, NULLs
// and texts of each character set; and, for the types of Firebird 4.0, against trixie's 4.0
// client. Linux only: the oracles are Linux libraries.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firebird/Consulta.h"
#include "firebird/servidor/OraculoFbclient.h"
#include "firebird/servidor/OraculoFbclient4.h"
#include "firebird/Protocolo.h"
#include "platform/Sistema.h"
#include "store/Connection.h"
#include "support/ErpTeste.h"

namespace {

// Reads the statement through our client on a connection of its own and writes each value in the
// text form LeituraPeloOraculo uses, so the two results can be compared whole with one EXPECT_EQ.
// The form is chosen by the column's SQL type, since the value itself only says which of its
// fields may be read through that type.
std::vector<std::vector<std::string>> PeloNosso(const TServidorFbTeste& s, const std::string& banco,
                                                const std::string& sql) {
    TConexaoFb c(DestinoFbTeste(s, banco));
    TConsultaFb q(c, sql, {}, false);
    std::vector<std::vector<std::string>> linhas;
    TLinhaFb l;
    char b[64];
    while (q.Proxima(l)) {
        std::vector<std::string> linha;
        for (size_t i = 0; i < l.size(); ++i) {
            const TValorFb& v = l[i];
            // NULL is settled before the type is looked at, with the same mark the oracle writes.
            if (v.nulo) {
                linha.push_back("<null>");
                continue;
            }
            int a, me, di, h, mi, se;
            switch (q.Colunas()[i].tipo) {
            case fb::SQL_VARYING:
            case fb::SQL_TEXT: linha.push_back(v.texto); break;
            // The value is held in a wider field; narrowed to float first, its nine digits
            // describe the same four-byte number the oracle prints.
            case fb::SQL_FLOAT: std::snprintf(b, sizeof b, "%.9g", static_cast<float>(v.real)); linha.push_back(b); break;
            case fb::SQL_DOUBLE: std::snprintf(b, sizeof b, "%.17g", v.real); linha.push_back(b); break;
            case fb::SQL_TYPE_DATE:
                DecodificaData(v.inteiro, a, me, di);
                std::snprintf(b, sizeof b, "%d-%d-%d", a, me, di); linha.push_back(b); break;
            case fb::SQL_TYPE_TIME:
                DecodificaHora(v.hora, h, mi, se);
                std::snprintf(b, sizeof b, "%d:%d:%d", h, mi, se); linha.push_back(b); break;
            case fb::SQL_TIMESTAMP:
                DecodificaData(v.inteiro, a, me, di);
                DecodificaHora(v.hora, h, mi, se);
                std::snprintf(b, sizeof b, "%d-%d-%d %d:%d:%d", a, me, di, h, mi, se); linha.push_back(b); break;
            // For a blob the integer field carries its id, which Blob exchanges for the contents.
            case fb::SQL_BLOB: linha.push_back(q.Blob(i, v.inteiro)); break;
            // Integers, scaled numerics and booleans end here: -99.99 in a numeric(4,2) is
            // "-9999", and false is "0", as in the oracle.
            default: linha.push_back(std::to_string(v.inteiro));
            }
        }
        linhas.push_back(std::move(linha));
    }
    q.Termina();
    return linhas;
}

// Builds one database per character set and dialect, fills it with a row of low limits, a row of
// high limits and a row of NULLs, and reads it through both clients.
TEST(OraculoFbclient, BothClientsReadTheSameValues) {
    struct TCaso {
        const char* conjunto;
        int dialeto;
    };
    for (const TCaso caso : {TCaso{"WIN1252", 3}, TCaso{"UTF8", 3}, TCaso{"ISO8859_1", 3}, TCaso{"NONE", 3},
                             TCaso{"WIN1252", 1}}) {
        SCOPED_TRACE(std::string(caso.conjunto) + " dialeto " + std::to_string(caso.dialeto));
        TBancoFbTeste banco("oraculo", TFormaBancoFb{caso.dialeto, caso.conjunto});
        // The dialect 1 table goes without the BIGINT, TIME and BOOLEAN columns, so each insert
        // below must leave out the same values to keep its list in step. DATE in that dialect is a
        // timestamp, so DT takes the other branch of both readers.
        const bool d3 = caso.dialeto == 3;
        banco.Executa(std::string("create table T (N integer, S smallint, I integer, ") +
                      (d3 ? "B bigint, " : "") +
                      "D1 numeric(4,2), D2 numeric(9,3), D3 numeric(18,4), F float, P double precision, "
                      "DT date, " + (d3 ? "HR time, " : "") +
                      "TS timestamp, C char(5), V varchar(300), X blob sub_type text, Y blob sub_type binary" +
                      (d3 ? ", L boolean" : "") + ")");
        banco.Executa(std::string("insert into T values (1, -32768, -2147483648, ") + (d3 ? "-9223372036854775808, " : "") +
                      "-99.99, -999999.999, -99999999999999.9999, -1.5, -1.5e300, '0001-01-01', " +
                      (d3 ? "'00:00:00', " : "") + "'0001-01-01 00:00:00', 'çá', 'Ação ñ ü', 'Observação', 'xy'" +
                      (d3 ? ", false" : "") + ")");
        // V is filled to its 300 characters. X ends in "fim" after 3000 accented letters, 6003
        // bytes in UTF-8, so a blob read short loses its tail and fails the comparison.
        banco.Executa(std::string("insert into T values (2, 32767, 2147483647, ") + (d3 ? "9223372036854775807, " : "") +
                      "99.99, 999999.999, 99999999999999.9999, 3.25, 2.5e-300, '9999-12-31', " +
                      (d3 ? "'23:59:59.9999', " : "") + "'9999-12-31 23:59:59.9999', 'abcde', lpad('', 300, 'z'), " +
                      "lpad('', 3000, 'ã') || 'fim', 'z'" + (d3 ? ", true" : "") + ")");
        banco.Executa("insert into T (N) values (3)");
        // The two clients read separately, so the order must be fixed for the rows to match by
        // position.
        const std::string sql = "select * from T order by N";
        const auto oraculo = LeituraPeloOraculo(banco.servidor.host, banco.servidor.porta, banco.servidor.senha,
                                               banco.caminho, sql);
        const auto nosso = PeloNosso(banco.servidor, banco.caminho, sql);
        // Without this count, two empty results would compare equal and the test would pass on
        // nothing.
        ASSERT_EQ(oraculo.size(), 3u);
        EXPECT_EQ(nosso, oraculo);
    }
}

// A number as its exact value, whatever its form: plain ("0.0001") or scientific ("1E-398"),
// trailing zeros and the sign of zero dropped ("1.00" and "1" are one value; "-0" is "0"),
// specials as their names (a NaN without its sign). What a DECFLOAT's text may differ in
// between the clients without the value differing.
std::string ValorExato(const std::string& t) {
    // Reduces the text to sign, digits without outer zeros, and a power of ten. "-1.50E+3" loses
    // its sign, gives exponent 3 and digits "1.50"; the point takes 2 from the exponent, and the
    // dropped zero gives 1 back: "-15E2".
    std::string s = t;
    bool negativo = !s.empty() && s[0] == '-';
    if (negativo || (!s.empty() && s[0] == '+')) s.erase(0, 1);
    // The sign is already gone here, so "-NaN" equals "NaN", while a signaling NaN stays distinct
    // from a quiet one.
    if (s == "NaN" || s == "sNaN") return s;
    if (s == "Infinity") return negativo ? "-Infinity" : "Infinity";
    long expoente = 0;
    const size_t e = s.find_first_of("eE");
    if (e != std::string::npos) {
        expoente = std::stol(s.substr(e + 1));
        s.erase(e);
    }
    if (const size_t ponto = s.find('.'); ponto != std::string::npos) {
        // Each digit after the point lowers the exponent by one: "0.0001" becomes digits "00001"
        // with exponent -4, and ends as "1E-4".
        expoente -= static_cast<long>(s.size() - ponto - 1);
        s.erase(ponto, 1);
    }
    // Text that is no number comes back inside a message, so a failed comparison shows what was
    // read.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return "não é número: " + t;
    s.erase(0, std::min(s.find_first_not_of('0'), s.size()));
    // Zero has no digits left, whatever its sign or exponent: "-0" and "0E-10" are both "0".
    // Returning here also keeps back() below from running on an empty string.
    if (s.empty()) return "0";
    while (s.back() == '0') {
        s.pop_back();
        ++expoente;
    }
    return (negativo ? "-" : "") + s + "E" + std::to_string(expoente);
}

// Each type of Firebird 4.0 at its limits, its specials and NULL, through the store's driver
// (as the syncs read them) and through trixie's 4.0 client. Exact numbers compare as their
// texts, DECFLOAT as its exact value, the types with a time zone as the wall time of the
// value's own zone to the second (the driver's form of a time without a zone).
TEST(OraculoFbclient, BothClientsReadTheTypesOfFirebird40Alike) {
    // The types do not exist in earlier servers, so the table could not even be created there.
    if (SerieServidorFb() != 4) GTEST_SKIP() << "os tipos do 4.0: só na execução contra o 4.0";
    TBancoFbTeste banco("oraculo4");
    banco.Executa(
        "create table T (N integer, I128 int128, N38 numeric(38,4), N25 numeric(25,2), D19 decimal(19,0), "
        "DF16 decfloat(16), DF34 decfloat(34), TSZ timestamp with time zone, TZ time with time zone)");
    // Rows 1 and 2 hold the limits, rows 3 and 4 the NaNs, the infinities and a D19 one step
    // outside a 64-bit integer on each side. Row 5 has "-0" and "1.00", whose texts may differ
    // without the value differing. Row 7 is NULL but for N.
    banco.Executa({
        "insert into T values (1, -170141183460469231731687303715884105728, "
        "-9999999999999999999999999999999999.9999, -99999999999999999999999.99, -9999999999999999999, "
        "-9.999999999999999E+384, -9.999999999999999999999999999999999E+6144, '0001-01-01 00:00:00 UTC', "
        "'00:00:00 +00:00')",
        "insert into T values (2, 170141183460469231731687303715884105727, "
        "9999999999999999999999999999999999.9999, 99999999999999999999999.99, 9999999999999999999, "
        "1E-398, 1E-6176, '9999-12-31 20:59:59.9999 America/Sao_Paulo', '23:59:59.9999 -03:00')",
        "insert into T values (3, 0, 0.0001, -0.01, -9223372036854775809, 'NaN', 'sNaN', "
        "'2024-03-09 23:30:00 +05:30', '10:20:30 America/New_York')",
        "insert into T values (4, -1, 1, 0, 9223372036854775808, 'Infinity', '-Infinity', "
        "'2024-07-01 00:30:00 Europe/Lisbon', '00:10:00 +14:00')",
        "insert into T values (5, 1, 1234.5678, 1, 0, -0, 1.00, '2024-01-01 02:00:00 -12:00', '23:59:00 -14:00')",
        "insert into T values (6, 12345678901234567890, -0.0001, 12.5, 1, 1234567890123456, "
        "1.234567890123456789012345678901234E-6143, '2024-03-10 02:30:00 America/Sao_Paulo', "
        "'12:00:00 Asia/Kathmandu')",
        "insert into T (N) values (7)",
    });
    // The comparison below goes by position: 0 to 4 exact numbers, 5 and 6 DECFLOAT, 7 and 8 with
    // a time zone. A column added or moved here needs those bounds changed.
    const std::string sql = "select N, I128, N38, N25, D19, DF16, DF34, TSZ, TZ from T order by N";
    const auto oraculo = LeituraPeloOraculo4(VariavelServidorFb("PASTA"), banco.servidor.porta,
                                             banco.servidor.senha, banco.caminho, sql);

    auto d = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::SomenteLeitura);
    auto c = d->Abrir(sql, {});
    std::vector<std::vector<std::string>> nosso;
    std::vector<TValorCampo> l;
    while (c->Proxima(l)) {
        std::vector<std::string> linha;
        // NULL is asked for first, to give it the same "<null>" that isql writes.
        for (auto& v : l) linha.push_back(TCampo(&v).IsNull() ? "<null>" : TCampo(&v).AsString());
        nosso.push_back(std::move(linha));
    }
    // The counts stop the test before the loop indexes rows or columns that one side does not
    // have.
    ASSERT_EQ(oraculo.size(), 7u);
    ASSERT_EQ(nosso.size(), oraculo.size());
    for (size_t i = 0; i < oraculo.size(); ++i) {
        SCOPED_TRACE("linha " + oraculo[i][0]);
        ASSERT_EQ(oraculo[i].size(), 9u);
        ASSERT_EQ(nosso[i].size(), 9u);
        // Compared as plain text, so the number of decimals must match too, not just the value.
        for (size_t k = 0; k < 5; ++k) EXPECT_EQ(nosso[i][k], oraculo[i][k]) << "coluna " << k;
        for (size_t k = 5; k < 7; ++k) {
            // NULL is compared as it is, since ValorExato would turn "<null>" into its message for
            // text that is no number.
            if (oraculo[i][k] == "<null>") EXPECT_EQ(nosso[i][k], "<null>") << "coluna " << k;
            else EXPECT_EQ(ValorExato(nosso[i][k]), ValorExato(oraculo[i][k])) << "coluna " << k << ": " << nosso[i][k];
        }
        for (size_t k = 7; k < 9; ++k) {
            // isql's "h:m:s.ffff ZONE": the wall time to the second.
            const std::string& o = oraculo[i][k];
            // The point comes before the zone, so cutting there drops both the fraction and the
            // zone: "2024-03-09 23:30:00.0000 +05:30" becomes "2024-03-09 23:30:00".
            EXPECT_EQ(nosso[i][k], o == "<null>" ? o : o.substr(0, o.find('.'))) << "coluna " << k;
        }
    }
}

}  // namespace
#endif
