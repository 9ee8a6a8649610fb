// The small rules of the ERP syncs that need no server: watched situations, the discard
// identity and the two-decimal signature.
#include <gtest/gtest.h>

#include "erp/DescartesErp.h"
#include "erp/StatusErp.h"
#include "erp/TextoErp.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/ValorCampoTeste.h"

namespace {

// The model comes from the key itself, so one code gets opposite answers: D is watched under model
// 65 and not under 55, and 4 the other way round. O and R are watched under both, and model 57 is
// shown accepting 4 as 55 does. An empty situation is not watched.
TEST(SituacaoMonitorada, DependsOnTheModelInTheKey) {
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

// The parts are joined with bars, and an empty part keeps its bar so that the others hold their
// positions. The day is dropped from the date, so two dates in the same month give the same
// identity.
TEST(IdentidadeDescarte, StripsTheCnpjPunctuationAndUsesYearAndMonth) {
    EXPECT_EQ(IdentidadeDescarte("12.345.678/0001-90", 55, "1", "123", "2024-03-15"), "12345678000190|55|1|123|202403");
    EXPECT_EQ(IdentidadeDescarte("", 65, "2", "77", ""), "|65|2|77|");
    // An 11-digit number loses its punctuation in the same way and is not padded to 14.
    EXPECT_EQ(IdentidadeDescarte("123.456.789-09", 65, "", "", "1999-12-31"), "12345678909|65|||199912");
}

TEST(DuasCasasErp, RoundsFromTheScaledIntegerWithTheRegionalSeparator) {
    TAmbienteTeste amb;  // Brazilian formats under the C locale: decimal comma
    // The amount is inteiro times ten to the power escala: 1250 with -2 is 12.50, and 5 with -3 is
    // 0.005, which rounds to 0,01.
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
    // The expected text is also the failure message, since it is what tells one row of the table
    // from another.
    for (const auto& c : casos) EXPECT_EQ(DuasCasasErp(TCampo(&c.v)), c.esperado) << c.esperado;

    TFormatoRegional f = FormatoRegional();
    f.separadorDecimal = '.';
    DefinirFormatoRegional(f);
    const TValorCampo v = dec(1250, -2);
    // The separator is looked up when the amount is written, so the same 1250 with -2 that gave
    // 12,50 above gives 12.50 once the format changes.
    EXPECT_EQ(DuasCasasErp(TCampo(&v)), "12.50");
}

TEST(TextoErp, DateTimeAndPieces) {
    TAmbienteTeste amb;
    // The year is padded to four digits, so 987 becomes 0987 and the text keeps its fixed width.
    TValorCampo d; d.tipo = TValorCampo::Tipo::Data; d.ano = 987; d.mes = 1; d.dia = 2;
    EXPECT_EQ(DataErp(TCampo(&d)), "0987-01-02");
    TValorCampo h; h.tipo = TValorCampo::Tipo::Hora; h.hora = 7; h.minuto = 5; h.segundo = 9;
    EXPECT_EQ(HoraErp(TCampo(&h)), "07:05:09");
    // A default-constructed value stands for a null column: it reads as empty text and does not
    // throw.
    TValorCampo nulo;
    EXPECT_EQ(DataErp(TCampo(&nulo)), "");
    EXPECT_EQ(HoraErp(TCampo(&nulo)), "");
    TValorCampo t; t.tipo = TValorCampo::Tipo::Texto; t.texto = " \t SITUAÇÃO \r\n";
    EXPECT_EQ(TextoErp(TCampo(&t)), "SITUAÇÃO");
    // Characters are counted, not bytes: this word takes 6 bytes in UTF-8.
    EXPECT_EQ(CaracteresUtf8("ação"), 4u);
    // The start is zero-based and counted in characters: five are skipped (ç, ã, o, X, Y), leaving
    // 65. Counted in bytes, position 5 would fall on the X.
    EXPECT_EQ(TrechoUtf8("çãoXY65", 5, 2), "65");
    // A piece that runs past the end is cut short, and one that starts past the end is empty, with
    // no error in either case.
    EXPECT_EQ(TrechoUtf8("abc", 2, 2), "c");
    EXPECT_EQ(TrechoUtf8("abc", 5, 2), "");
}

// Builds a text column. TCampo is given an address, so callers must first keep the result in a
// variable.
TValorCampo Texto(const std::string& t) {
    TValorCampo v;
    v.tipo = TValorCampo::Tipo::Texto;
    v.texto = t;
    return v;
}

// Dates, times and numbers an ERP keeps as text; "!" marks a text that is not one.
TEST(TextoErp, DatesTimesAndNumbersAsText) {
    TAmbienteTeste amb;
    struct Caso { const char* texto; const char* data; const char* hora; const char* inteiro; const char* duasCasas; };
    // Dates need a four-digit year, the same separator twice and a day that exists in that month.
    // Times may lack seconds, which become 00, and lose any fraction. Numbers take a point or a
    // comma as the decimal mark, but not both: 12,345 is 12.345 and rounds to 12,35, while
    // 1.234,56 is refused. Blank text is an absent value, not an unreadable one, so it gives empty
    // text or zero.
    const Caso casos[] = {
        {"2024-03-15", "2024-03-15", "!", "!", "!"},
        {" 15/03/2024 ", "2024-03-15", "!", "!", "!"},
        {"15.03.2024", "2024-03-15", "!", "!", "!"},
        {"5-3-2024", "2024-03-05", "!", "!", "!"},
        {"2024/3/5", "2024-03-05", "!", "!", "!"},
        {"2024-03-15 10:20:30.0000", "2024-03-15", "10:20:30", "!", "!"},
        {"2024-03-15T07:08:09", "2024-03-15", "07:08:09", "!", "!"},
        {"29/02/2024", "2024-02-29", "!", "!", "!"},
        {"29/02/2023", "!", "!", "!", "!"},
        {"31/04/2024", "!", "!", "!", "!"},
        {"2024-13-01", "!", "!", "!", "!"},
        {"15/03/24", "!", "!", "!", "!"},
        {"15/03-2024", "!", "!", "!", "!"},
        {"10:20:30", "!", "10:20:30", "!", "!"},
        {"9:05", "!", "09:05:00", "!", "!"},
        {"23:59:59,5", "!", "23:59:59", "!", "!"},
        {"24:00:00", "!", "!", "!", "!"},
        {"10:60", "!", "!", "!", "!"},
        {"10:2", "!", "!", "!", "!"},
        {"100 ", "!", "!", "100", "100,00"},
        {" -7", "!", "!", "-7", "-7,00"},
        {"+42", "!", "!", "42", "42,00"},
        {"12.5", "!", "!", "!", "12,50"},
        {"12,345", "!", "!", "!", "12,35"},
        {"-0,004", "!", "!", "!", "0,00"},
        {"1.234,56", "!", "!", "!", "!"},
        {"1O0", "!", "!", "!", "!"},
        {"", "", "", "0", "0,00"},
        {"   ", "", "", "0", "0,00"},
    };
    // Turns the refusal into a text that can sit in the table. Only EErro is caught, so an
    // exception of another type still fails the test.
    auto le = [](auto f, const TValorCampo& v) -> std::string {
        try {
            return f(TCampo(&v));
        } catch (const EErro&) {
            return "!";
        }
    };
    for (const Caso& c : casos) {
        const TValorCampo v = Texto(c.texto);
        EXPECT_EQ(le(DataErp, v), c.data) << c.texto;
        EXPECT_EQ(le(HoraErp, v), c.hora) << c.texto;
        // The integer is turned into text so that it fits the string le returns and can be
        // compared with the marker too.
        EXPECT_EQ(le([](const TCampo& k) { return std::to_string(InteiroErp(k)); }, v), c.inteiro) << c.texto;
        EXPECT_EQ(le(DuasCasasErp, v), c.duasCasas) << c.texto;
    }
    const TValorCampo valor = Texto(" 12,5 ");
    EXPECT_DOUBLE_EQ(ValorErp(TCampo(&valor)), 12.5);
}

// Keeps the lines in the order they were said, each with its level in front, so one comparison
// checks level, text and count.
class TSaidaGravada : public ISaidaErp {
public:
    void Info(const std::string& m) override { linhas.push_back("INFO " + m); }
    void Erro(const std::string& m) override { linhas.push_back("ERRO " + m); }
    std::vector<std::string> linhas;
};

// A value that cannot be read is absent for its row; the first of the run is said once.
TEST(TextoErp, ReaderTakesTheUnreadableAsAbsentAndSaysSoOnce) {
    TAmbienteTeste amb;
    TSaidaGravada saida;
    // The output is declared before the reader, so it is destroyed after it.
    TLeitorErp leitor(saida);
    const TValorCampo hora = Texto("25:00"), data = Texto("on\ttem\r\n"), numero = Texto("1O0"), boa = Texto("10:20");
    // This is the first unreadable value, so it is the one the log line below names.
    EXPECT_EQ(leitor.Hora(TCampo(&hora), "HORA_EMISSAO"), "");
    EXPECT_EQ(leitor.Data(TCampo(&data), "DATA_EMISSAO"), "");
    EXPECT_EQ(leitor.Inteiro(TCampo(&numero), "ULTIMO_CSTAT"), 0);
    EXPECT_DOUBLE_EQ(leitor.Valor(TCampo(&numero), "TOTAL"), 0);
    EXPECT_EQ(leitor.DuasCasas(TCampo(&numero), "TOTAL"), "0,00");
    // Earlier failures do not affect a later good value, even in the same column.
    EXPECT_EQ(leitor.Hora(TCampo(&boa), "HORA_EMISSAO"), "10:20:00");
    // Reads are counted, not distinct values: one for the time, one for the date and three for the
    // same number text.
    EXPECT_EQ(leitor.Ilegiveis(), 5);
    EXPECT_EQ(saida.linhas, std::vector<std::string>{"ERRO VALOR ILEGIVEL NO ERP: coluna HORA_EMISSAO = '25:00' tomada "
                                                     "como ausente; a sincronizacao segue (outros valores ilegiveis "
                                                     "desta rodada nao se repetem no log)."});
    // What the column held is shown on one line.
    TSaidaGravada outra;
    // A new reader has said nothing yet, so the date that was silent above is logged here.
    TLeitorErp(outra).Data(TCampo(&data), "DATA_EMISSAO");
    ASSERT_EQ(outra.linhas.size(), 1u);
    EXPECT_NE(outra.linhas[0].find("= 'on tem' tomada"), std::string::npos) << outra.linhas[0];
}

}  // namespace

// NUMERIC(25,2) and DECFLOAT amounts round from their digits, like a 64-bit NUMERIC.
TEST(DuasCasasErp, WideDecimalsRoundFromTheirDigits) {
    TAmbienteTeste amb;
    struct Caso { TValorCampo v; const char* esperado; };
    // The digits must not pass through a double: 1.005 is stored there slightly below its value
    // and would round to 1,00 instead of 1,01. The first two amounts also have more digits than a
    // 64-bit integer can hold.
    const Caso casos[] = {
        {DecimalLargo(false, "1234567890123456789012345", -2), "12345678901234567890123,45"},
        {DecimalLargo(true, "99999999999999999999999999999999999999", -2), "-999999999999999999999999999999999999,99"},
        {DecimalLargo(false, "1005", -3), "1,01"},  // DECFLOAT 1.005: exact, half away from zero
        {DecimalLargo(true, "1005", -3), "-1,01"},
        {DecimalLargo(true, "0", -1), "0,00"},      // -0.0
        {DecimalLargo(false, "15", 3), "15000,00"},
        {DecimalLargo(false, "1", -6176), "0,00"},
    };
    for (const auto& c : casos) EXPECT_EQ(DuasCasasErp(TCampo(&c.v)), c.esperado) << c.esperado;
}

// An amount goes to the portal as a JSON number, which has no NaN and no infinity: DECFLOAT's
// specials, a DECFLOAT past a double's range and a scale no database makes are unreadable
// amounts, taken as absent for their row and said once, like any other.
TEST(TextoErp, AmountsThatAreNoNumberAreUnreadable) {
    TAmbienteTeste amb;
    using E = TValorCampo::Especial;
    auto decimal64 = [](int64_t i, int e) { TValorCampo v; v.tipo = TValorCampo::Tipo::Decimal; v.inteiro = i; v.escala = e; return v; };
    // The scales are extreme in both directions: 5 with 400 is beyond a double's range, and
    // INT32_MIN has no positive counterpart in 32 bits, so code that negates the scale must not do
    // it in an int. A tiny scale alone is not refused: -6176 gives 0,00 in the test above.
    const TValorCampo casos[] = {
        DecimalLargo(false, "0", 0, E::NaN),
        DecimalLargo(false, "0", 0, E::SNaN),
        DecimalLargo(false, "0", 0, E::Infinito),
        DecimalLargo(true, "0", 0, E::Infinito),
        DecimalLargo(false, "1000000000000000000000000000000000", 6111),
        decimal64(1, -100000000),
        decimal64(1, INT32_MIN),
        decimal64(5, 400),
    };
    for (const auto& v : casos) {
        // Each case gets its own output and reader, because the count and the single log line
        // belong to one reader.
        TSaidaGravada saida;
        TLeitorErp leitor(saida);
        EXPECT_DOUBLE_EQ(leitor.Valor(TCampo(&v), "TOTAL"), 0);
        EXPECT_EQ(leitor.DuasCasas(TCampo(&v), "TOTAL"), "0,00");
        EXPECT_EQ(leitor.Inteiro(TCampo(&v), "ULTIMO_CSTAT"), 0);
        EXPECT_EQ(leitor.Ilegiveis(), 3);
        ASSERT_EQ(saida.linhas.size(), 1u);
        // TOTAL is named because the amount is read first; the later failure on ULTIMO_CSTAT adds
        // to the count but not to the log.
        EXPECT_EQ(saida.linhas[0].find("ERRO VALOR ILEGIVEL NO ERP: coluna TOTAL = '"), 0u) << saida.linhas[0];
        // The line must stay short whatever the scale: the DECFLOAT case written out in full would
        // have over 6000 digits.
        EXPECT_LT(saida.linhas[0].size(), 300u);
        // The plain functions throw for these values; it is the reader that turns the error into a
        // zero and a log line.
        EXPECT_THROW(ValorErp(TCampo(&v)), EErro);
        EXPECT_THROW(DuasCasasErp(TCampo(&v)), EErro);
    }
}
