// The small rules of the ERP syncs that need no server: watched situations, the discard
// identity and the two-decimal signature.
#include <gtest/gtest.h>

#include "erp/DescartesErp.h"
#include "erp/StatusErp.h"
#include "erp/TextoErp.h"
#include "platform/Regional.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"

namespace {

TEST(SituacaoMonitorada, DependeDoModeloNaChave) {
    struct Caso { int modelo; const char* sit; bool esperado; };
    const Caso casos[] = {
        {65, "D", true},  {65, "O", true},  {65, "R", true},  {65, "4", false}, {65, "C", false},
        {55, "4", true},  {55, "O", true},  {55, "R", true},  {55, "D", false}, {55, "5", false},
        {57, "4", true},  {65, "", false},  {55, "", false},
        {65, "DO", false}, {65, ", ", false}, {55, "O'", false},  // only whole codes, nothing in between
    };
    for (const auto& c : casos)
        EXPECT_EQ(SituacaoMonitorada(ChaveTeste(c.modelo, 1), c.sit), c.esperado) << c.modelo << " " << c.sit;
    // A short key has no model: the NF-e list applies.
    EXPECT_TRUE(SituacaoMonitorada("123", "4"));
}

TEST(IdentidadeDescarte, TiraPontuacaoDoCnpjEUsaAnoEMes) {
    EXPECT_EQ(IdentidadeDescarte("12.345.678/0001-90", 55, "1", "123", "2024-03-15"), "12345678000190|55|1|123|202403");
    EXPECT_EQ(IdentidadeDescarte("", 65, "2", "77", ""), "|65|2|77|");
    EXPECT_EQ(IdentidadeDescarte("123.456.789-09", 65, "", "", "1999-12-31"), "12345678909|65|||199912");
}

TEST(DuasCasasErp, ArredondaDoInteiroEscaladoComOSeparadorRegional) {
    TAmbienteTeste amb;  // Brazilian formats under the C locale: decimal comma
    auto dec = [](int64_t v, int e) { TValorCampo c; c.tipo = TValorCampo::Tipo::Decimal; c.inteiro = v; c.escala = e; return c; };
    auto real = [](double d) { TValorCampo c; c.tipo = TValorCampo::Tipo::Real; c.real = d; return c; };
    auto inteiro = [](int64_t v) { TValorCampo c; c.tipo = TValorCampo::Tipo::Inteiro; c.inteiro = v; return c; };
    struct Caso { TValorCampo v; const char* esperado; };
    const Caso casos[] = {
        {TValorCampo{}, "0,00"},
        {dec(1000, -2), "10,00"},
        {dec(1250, -2), "12,50"},
        {dec(5, -3), "0,01"},          // half away from zero
        {dec(-5, -3), "-0,01"},
        {dec(4, -3), "0,00"},
        {dec(-4, -3), "0,00"},         // no "-0,00"
        {dec(99995, -4), "10,00"},     // the carry runs through every digit
        {dec(123456789012345678LL, -2), "1234567890123456,78"},  // beyond a double's digits
        {dec(7, -1), "0,70"},
        {inteiro(7), "7,00"},
        {inteiro(-1234567), "-1234567,00"},
        {real(2.675), "2,68"},         // binary 2.67499999... still rounds as the amount it is
        {real(0.125), "0,13"},
        {real(1e15), "1000000000000000,00"},
        {real(-0.001), "0,00"},
    };
    for (const auto& c : casos) EXPECT_EQ(DuasCasasErp(TCampo(&c.v)), c.esperado) << c.esperado;

    TFormatoRegional f = FormatoRegional();
    f.separadorDecimal = '.';
    DefinirFormatoRegional(f);
    const TValorCampo v = dec(1250, -2);
    EXPECT_EQ(DuasCasasErp(TCampo(&v)), "12.50");
}

TEST(TextoErp, DataHoraETrechos) {
    TAmbienteTeste amb;
    TValorCampo d; d.tipo = TValorCampo::Tipo::Data; d.ano = 987; d.mes = 1; d.dia = 2;
    EXPECT_EQ(DataErp(TCampo(&d)), "0987-01-02");
    TValorCampo h; h.tipo = TValorCampo::Tipo::Hora; h.hora = 7; h.minuto = 5; h.segundo = 9;
    EXPECT_EQ(HoraErp(TCampo(&h)), "07:05:09");
    TValorCampo nulo;
    EXPECT_EQ(DataErp(TCampo(&nulo)), "");
    EXPECT_EQ(HoraErp(TCampo(&nulo)), "");
    TValorCampo t; t.tipo = TValorCampo::Tipo::Texto; t.texto = " \t SITUAÇÃO \r\n";
    EXPECT_EQ(TextoErp(TCampo(&t)), "SITUAÇÃO");
    EXPECT_EQ(CaracteresUtf8("ação"), 4u);
    EXPECT_EQ(TrechoUtf8("çãoXY65", 5, 2), "65");
    EXPECT_EQ(TrechoUtf8("abc", 2, 2), "c");
    EXPECT_EQ(TrechoUtf8("abc", 5, 2), "");
}

}  // namespace
