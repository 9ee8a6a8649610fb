// Firebird 4.0's types in an ERP's tables (INT128 and the NUMERIC of more than 18 digits it
// carries, DECFLOAT, the types with a time zone), read by the driver as the server itself
// writes them, and synced as exact amounts and local wall times. They exist from 4.0 on: the
// cases run in the 4.0 series of the Firebird tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyncErpTeste.h"
#include "erp/EstadoErp.h"
#include "store/Connection.h"

using namespace std::chrono_literals;

namespace {

#define SO_FIREBIRD_4()                                                                        \
    if (SerieServidorFb() < 4) GTEST_SKIP() << "tipos que o Firebird 3.0 não tem (série 4.0)"

// A decimal text, plain or in the server's scientific form, as sign, coefficient without
// leading or trailing zeros and the exponent of its last digit: "-12.50" and "-1.25E+1" are
// "-125E-1". Specials stay as they are.
std::string Normal(const std::string& t) {
    if (t.empty() || t.find_first_of("0123456789") == std::string::npos) return t;
    size_t i = 0;
    const bool negativo = t[0] == '-';
    if (t[0] == '-' || t[0] == '+') ++i;
    std::string digitos;
    long expoente = 0;
    bool fracao = false;
    for (; i < t.size() && t[i] != 'E' && t[i] != 'e'; ++i) {
        if (t[i] == '.') fracao = true;
        else {
            digitos += t[i];
            if (fracao) --expoente;
        }
    }
    if (i < t.size()) expoente += std::stol(t.substr(i + 1));
    const size_t ini = digitos.find_first_not_of('0');
    if (ini == std::string::npos) return "0";
    digitos.erase(0, ini);
    while (digitos.size() > 1 && digitos.back() == '0') {
        digitos.pop_back();
        ++expoente;
    }
    return (negativo ? "-" : "") + digitos + "E" + std::to_string(expoente);
}

class TiposFirebird4 : public ::testing::Test {};

// Each value through the driver against the server's own text for it (CAST AS VARCHAR): the
// same digits for every exact number, the same words for DECFLOAT's specials, and for the
// zones the wall time that begins the server's text.
TEST_F(TiposFirebird4, DriverReadsWhatTheServerWrites) {
    SO_FIREBIRD_4();
    TBancoFbTeste banco{"tipos4"};
    banco.Executa("create table T (ID integer, N25 numeric(25,2), N38 numeric(38,10), D38 decimal(38,38), I128 int128, "
                  "D16 decfloat(16), D34 decfloat(34), TTZ time with time zone, TSTZ timestamp with time zone)");
    struct {
        const char* n25; const char* n38; const char* d38; const char* i128; const char* d16; const char* d34;
        const char* ttz; const char* tstz;
    } linhas[] = {
        {"12345678901234567890123.45", "-1234567890123456789012345678.0123456789", "0.12345678901234567890123456789012345678",
         "-170141183460469231731687303715884105728", "1.5", "-0.000123456789012345678901234567890123",
         "time '10:30:15.1234 America/Sao_Paulo'", "timestamp '2024-03-15 23:30:00.5 America/Sao_Paulo'"},
        {"-0.01", "0", "-0.99999999999999999999999999999999999999", "170141183460469231731687303715884105727",
         "cast('NaN' as decfloat(16))", "cast('-Inf' as decfloat(34))", "time '23:59:59.9999 +03:00'",
         "timestamp '2024-01-01 00:10:00 -05:30'"},
        {"99999999999999999999999.99", "1", "0", "0", "cast('sNaN' as decfloat(16))", "1E+6144",
         "time '00:00:00 UTC'", "timestamp '2024-07-01 12:00:00 Europe/Lisbon'"},
        {"-99999999999999999999999.99", "0.5", "0.00000000000000000000000000000000000001", "1",
         "9.999999999999999E+384", "1E-6176", "time '01:00:00 +05:00'", "timestamp '2024-03-01 01:00:00 +05:00'"},
        {"1", "-0.0000000001", "0", "-1", "-0.0", "cast('Inf' as decfloat(34))", "time '12:00:00 -13:59'",
         "timestamp '2024-02-29 00:00:00 +14:00'"},
        {"0", "0", "0", "10", "1234567890123456", "8989898989898989898989898989898989E-10", "time '00:00:00 +00:00'",
         "timestamp '9999-12-31 23:59:59.9999 +01:00'"},
    };
    int id = 0;
    for (const auto& l : linhas)
        banco.Executa("insert into T values (" + std::to_string(++id) + ", " + l.n25 + ", " + l.n38 + ", " + l.d38 +
                      ", " + l.i128 + ", " + l.d16 + ", " + l.d34 + ", " + l.ttz + ", " + l.tstz + ")");
    banco.Executa("insert into T (ID) values (" + std::to_string(++id) + ")");

    const std::vector<std::string> colunas{"N25", "N38", "D38", "I128", "D16", "D34", "TTZ", "TSTZ"};
    std::string sql = "select ID";
    for (const auto& c : colunas) sql += ", " + c + ", cast(" + c + " as varchar(8000))";
    sql += " from T order by ID";
    auto driver = CriaDriverFirebird(banco.ParametrosDriver(), TAcessoFirebird::SomenteLeitura);
    auto cursor = driver->Abrir(sql, {});
    std::vector<TValorCampo> linha;
    int lidas = 0;
    while (cursor->Proxima(linha)) {
        ++lidas;
        for (size_t i = 0; i < colunas.size(); ++i) {
            const TValorCampo& nosso = linha[1 + 2 * i];
            const TValorCampo& servidor = linha[2 + 2 * i];
            SCOPED_TRACE("linha " + std::to_string(lidas) + ", " + colunas[i] + " = " + servidor.texto.substr(0, 60));
            if (servidor.tipo == TValorCampo::Tipo::Nulo) {
                EXPECT_EQ(nosso.tipo, TValorCampo::Tipo::Nulo);
                continue;
            }
            const std::string texto = TCampo(&nosso).AsString();
            if (colunas[i] == "TTZ") {
                EXPECT_EQ(nosso.tipo, TValorCampo::Tipo::Hora);
                EXPECT_EQ(texto, servidor.texto.substr(0, 8));
            } else if (colunas[i] == "TSTZ") {
                EXPECT_EQ(nosso.tipo, TValorCampo::Tipo::DataHora);
                EXPECT_EQ(texto, servidor.texto.substr(0, 19));
            } else if (colunas[i][0] == 'D' && colunas[i] != "D38") {
                EXPECT_EQ(nosso.tipo, TValorCampo::Tipo::Decimal);
                EXPECT_EQ(Normal(texto), Normal(servidor.texto));  // the server's text may be scientific
            } else {
                EXPECT_EQ(nosso.tipo, TValorCampo::Tipo::Decimal);
                EXPECT_EQ(texto, servidor.texto);  // NUMERIC and INT128: the same plain text
            }
        }
    }
    EXPECT_EQ(lidas, id);
}

class SyncFirebird4 : public SyncErpTeste {};

// An ERP whose tables were made on 4.0: NUMERIC(25,2) and DECFLOAT(16) totals, a
// TIMESTAMP WITH TIME ZONE issue date. The amounts go exact into the signature and as the
// nearest double into the row; a DECFLOAT that is no number is an unreadable amount, said once.
TEST_F(SyncFirebird4, AmountsAndZonedDatesOfA40Schema) {
    SO_FIREBIRD_4();
    banco.Executa({"alter table NFE_MASTER drop TOTAL", "alter table NFE_MASTER add TOTAL numeric(25,2)",
                   "alter table NFE_MASTER drop DATA_EMISSAO",
                   "alter table NFE_MASTER add DATA_EMISSAO timestamp with time zone",
                   "alter table NFCE_MASTER drop TOTAL", "alter table NFCE_MASTER add TOTAL decfloat(16)"});
    const std::string k1 = ChaveTeste(55, 1), k2 = ChaveTeste(55, 2), k3 = ChaveTeste(65, 3), k4 = ChaveTeste(65, 4);
    banco.Executa({
        "insert into EMPRESA values (1, 'Padaria', '12.345.678/0001-90')",
        "insert into NFE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, DATA_EMISSAO, TOTAL) values "
        "(1, 1, '" + k1 + "', 1, 1, '5', timestamp '2024-03-31 22:30:00 America/Sao_Paulo', 12345678901234567890123.45)",
        "insert into NFE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, DATA_EMISSAO, TOTAL) values "
        "(2, 1, '" + k2 + "', 2, 1, '5', timestamp '2024-04-01 00:30:00 +05:00', -0.01)",
        "insert into NFCE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, TOTAL) values "
        "(3, 1, '" + k3 + "', 3, 1, 'I', 1.005)",
        "insert into NFCE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, TOTAL) values "
        "(4, 1, '" + k4 + "', 4, 1, 'I', cast('NaN' as decfloat(16)))",
    });

    proc.ProcessaDescartesERP();

    std::map<std::string, JsonOrdenado> porChave;
    for (const auto& l : Linhas(ROTA_DESCARTES)) porChave[l["key"].get<std::string>()] = l;
    ASSERT_EQ(porChave.size(), 4u);
    EXPECT_EQ(porChave[k1]["emissao"], "2024-03-31");  // the wall time's date, not UTC's (04-01)
    EXPECT_EQ(porChave[k1]["valor"], 1.23456789012346e22);  // the writer's 15 digits
    EXPECT_EQ(porChave[k2]["emissao"], "2024-04-01");  // UTC's is 03-31
    EXPECT_EQ(porChave[k2]["valor"], -0.01);
    EXPECT_EQ(porChave[k3]["valor"], 1.005);
    EXPECT_EQ(porChave[k4]["valor"], 0.0);
    EXPECT_EQ(Cache("select identidade as a, assinatura as b from descartes_erp"),
              (std::set<std::string>{"12345678000190|55|1|1|202403=5|12345678901234567890123,45",
                                     "12345678000190|55|1|2|202404=5|-0,01", "12345678000190|65|1|3|=I|1,01",
                                     "12345678000190|65|1|4|=I|0,00"}));
    const auto erros = Mensagens("ERRO", CL_DESCARTES);
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(erros[0], "VALOR ILEGIVEL NO ERP: coluna TOTAL = 'NaN' tomada como ausente; a sincronizacao segue "
                        "(outros valores ilegiveis desta rodada nao se repetem no log).");
}

}  // namespace
