// Our client against Debian's own Firebird client, as an oracle: the same statements through
// both give the same values, column by column, on tables of every type at its limits, NULLs
// and texts of each character set. Linux only: the oracle is a Linux library.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firebird/Consulta.h"
#include "firebird/servidor/OraculoFbclient.h"
#include "firebird/Protocolo.h"
#include "platform/Sistema.h"
#include "support/ErpTeste.h"

namespace {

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
            if (v.nulo) {
                linha.push_back("<null>");
                continue;
            }
            int a, me, di, h, mi, se;
            switch (q.Colunas()[i].tipo) {
            case fb::SQL_VARYING:
            case fb::SQL_TEXT: linha.push_back(v.texto); break;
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
            case fb::SQL_BLOB: linha.push_back(q.Blob(i, v.inteiro)); break;
            default: linha.push_back(std::to_string(v.inteiro));
            }
        }
        linhas.push_back(std::move(linha));
    }
    q.Termina();
    return linhas;
}

TEST(OraculoFbclient, BothClientsReadTheSameValues) {
    struct TCaso {
        const char* conjunto;
        int dialeto;
    };
    for (const TCaso caso : {TCaso{"WIN1252", 3}, TCaso{"UTF8", 3}, TCaso{"ISO8859_1", 3}, TCaso{"NONE", 3},
                             TCaso{"WIN1252", 1}}) {
        SCOPED_TRACE(std::string(caso.conjunto) + " dialeto " + std::to_string(caso.dialeto));
        TBancoFbTeste banco("oraculo", TFormaBancoFb{caso.dialeto, caso.conjunto});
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
        banco.Executa(std::string("insert into T values (2, 32767, 2147483647, ") + (d3 ? "9223372036854775807, " : "") +
                      "99.99, 999999.999, 99999999999999.9999, 3.25, 2.5e-300, '9999-12-31', " +
                      (d3 ? "'23:59:59.9999', " : "") + "'9999-12-31 23:59:59.9999', 'abcde', lpad('', 300, 'z'), " +
                      "lpad('', 3000, 'ã') || 'fim', 'z'" + (d3 ? ", true" : "") + ")");
        banco.Executa("insert into T (N) values (3)");
        const std::string sql = "select * from T order by N";
        const auto oraculo = LeituraPeloOraculo(banco.servidor.host, banco.servidor.porta, banco.servidor.senha,
                                               banco.caminho, sql);
        const auto nosso = PeloNosso(banco.servidor, banco.caminho, sql);
        ASSERT_EQ(oraculo.size(), 3u);
        EXPECT_EQ(nosso, oraculo);
    }
}

}  // namespace
#endif
