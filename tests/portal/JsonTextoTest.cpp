#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include "portal/JsonWriter.h"
#include "portal/RespostaPortal.h"

TEST(JsonTexto, EscapesAsThePortalReads) {
    struct Caso { std::string entrada, esperado; };
    const Caso casos[] = {
        {"", R"("")"},
        {"Joao", R"("Joao")"},
        {"\xC3\xA7", R"("\u00E7")"},                           // c cedilla
        {"A\xC3\x87\xC3\x83O", R"("A\u00C7\u00C3O")"},
        {"12.345.678/0001-90", R"("12.345.678\/0001-90")"},   // solidus
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001F")"},
        {"\x7F~ ", "\"\x7F~ \""},                               // DEL and printable ASCII stay
        {"\xC2\x80", R"("\u0080")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},                        // euro sign
        {"\xEF\xBF\xBF", R"("\uFFFF")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},              // above U+FFFF: surrogate pair
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        {"S\xE3o", R"("S\u00E3o")"},                            // not UTF-8: Windows-1252
        {"\x80", R"("\u20AC")"},
    };
    for (const auto& c : casos) EXPECT_EQ(JsonTexto(c.entrada), c.esperado) << c.entrada;
}

TEST(JsonTexto, OutputIsPureAsciiTheReaderGivesBackEqual) {
    std::string texto = "Razao Social: A\xC3\xA7o & Cia / \"Filial\" \xF0\x9F\x93\x84\t\x01";
    std::string json = JsonTexto(texto);
    for (unsigned char c : json) EXPECT_LT(c, 0x80);
    EXPECT_EQ(nlohmann::json::parse(json).get<std::string>(), texto);
}

TEST(JsonValor, GeneralFormatWith15Digits) {
    struct Caso { double v; const char* esperado; };
    const Caso casos[] = {
        {150, "150.0"},
        {0.1, "0.1"},
        {1234.5, "1234.5"},
        {0, "0.0"},
        {-0.0, "0.0"},
        {-2.5, "-2.5"},
        {100, "100.0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1234567890.123456789, "1234567890.12346"},
        {123456789012345.0, "123456789012345.0"},   // 15 integer digits: still fixed
        {1e15, "1E15"},                              // 16 integer digits: exponent form
        {1234567890123456.0, "1.23456789012346E15"},
        {999999999999999.9, "1E15"},                 // rounds up into the exponent form
        {1e20, "1E20"},
        {1e100, "1E100"},
        {-1e20, "-1E20"},
        {0.0001, "0.0001"},                          // smallest fixed value
        {0.00012345, "0.00012345"},
        {0.00009, "9E-5"},
        {1e-7, "1E-7"},
        {1.5e-7, "1.5E-7"},
        {-1e-10, "-1E-10"},
        {0.0000442615029219009, "4.42615029219009E-5"},
    };
    for (const auto& c : casos) EXPECT_EQ(JsonValor(c.v), c.esperado) << c.v;
}

// Found by fuzzing: 15-digit rounding of the largest doubles gave 1.79769313486232E308,
// beyond the range, which a JSON reader refuses or reads as infinity.
TEST(JsonValor, LargestDoublesStayReadable) {
    struct Caso { double v; const char* esperado; };
    const double maximo = std::numeric_limits<double>::max();
    const Caso casos[] = {
        {maximo, "1.79769313486231E308"},
        {-maximo, "-1.79769313486231E308"},
        {std::nextafter(maximo, 0.0), "1.79769313486231E308"},
        {1.79769313486231e308, "1.79769313486231E308"},
        {1.7976931348623e308, "1.7976931348623E308"},
    };
    for (const auto& c : casos) {
        const std::string t = JsonValor(c.v);
        EXPECT_EQ(t, c.esperado) << c.v;
        const auto lido = nlohmann::json::parse("[" + t + "]", nullptr, false);
        ASSERT_FALSE(lido.is_discarded()) << t;
        EXPECT_TRUE(std::isfinite(lido[0].get<double>())) << t;
    }
}

TEST(JsonValor, NonFiniteValuesBecomeNull) {
    EXPECT_EQ(JsonValor(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JsonValor(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(JsonInteiro, Decimal) {
    EXPECT_EQ(JsonInteiro(0), "0");
    EXPECT_EQ(JsonInteiro(42), "42");
    EXPECT_EQ(JsonInteiro(-5), "-5");
    EXPECT_EQ(JsonInteiro(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(JsonInteiro(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(JsonObjeto, MembersInOrderAndEnvelope) {
    std::string linha = TJsonObjeto()
                            .Texto("chave", "3525/\xC3\xA7")
                            .Inteiro("numero", 17)
                            .Valor("valor", 150)
                            .Bruto("extra", "[1,2]")
                            .Texto("vazio", "")
                            .Json();
    EXPECT_EQ(linha, R"({"chave":"3525\/\u00E7","numero":17,"valor":150.0,"extra":[1,2],"vazio":""})");
    EXPECT_EQ(TJsonObjeto().Json(), "{}");
    EXPECT_EQ(EnvelopeLote("k\"1", {linha, "{}"}),
              R"({"key":"k\"1","rows":[)" + linha + R"(,{}]})");
}

TEST(RespostaPortal, MsgTextAsThePortalWroteIt) {
    struct Caso { const char* corpo; bool json, objeto, temMsg; const char* msg; bool aceita; };
    const Caso casos[] = {
        {R"({"msg":"100"})", true, true, true, "100", true},
        {R"({"msg":100})", true, true, true, "100", true},
        {" \r\n{ \"msg\" :\t100 }\n", true, true, true, "100", true},
        {R"({"msg":100.0})", true, true, true, "100.0", false},
        {R"({"msg":1e2})", true, true, true, "1e2", false},
        {R"({"msg":1E2})", true, true, true, "1E2", false},
        {R"({"msg":-0})", true, true, true, "-0", false},
        {R"({"msg":" 100"})", true, true, true, " 100", false},
        {R"({"msg":"100 "})", true, true, true, "100 ", false},
        {R"({"msg":"101"})", true, true, true, "101", false},
        {R"({"msg":true})", true, true, true, "true", false},
        {R"({"msg":null})", true, true, true, "null", false},
        {R"({"msg":{"a":100}})", true, true, true, "", false},
        {R"({"m\u0073g":100})", true, true, true, "100", true},      // escaped member name
        {R"({"x":{"msg":101},"msg":100})", true, true, true, "100", true},  // nested one ignored
        {R"({"msg":"1","msg":100})", true, true, true, "100", true},  // the last one counts
        {R"({"msg":100,"msg":"1"})", true, true, true, "1", false},
        {R"({"status":"ok"})", true, true, false, "", false},
        {R"([{"msg":"100"}])", true, false, false, "", false},
        {R"("100")", true, false, false, "", false},
        {"100", true, false, false, "", false},
        {"", false, false, false, "", false},
        {"<html>100</html>", false, false, false, "", false},
        {R"({"msg":"100"} x)", false, false, false, "", false},
        {R"({"msg":"100",})", false, false, false, "", false},
    };
    for (const auto& c : casos) {
        TRespostaPortal r = LerRespostaPortal(c.corpo);
        EXPECT_EQ(r.json, c.json) << c.corpo;
        EXPECT_EQ(r.objeto, c.objeto) << c.corpo;
        EXPECT_EQ(r.temMsg, c.temMsg) << c.corpo;
        EXPECT_EQ(r.msg, c.msg) << c.corpo;
        EXPECT_EQ(r.Aceita(), c.aceita) << c.corpo;
    }
}

TEST(RespostaPortal, Utf8DecodingAndCut) {
    EXPECT_EQ(DecodificaUtf8("a\xC3\xA7" "b"), "a\xC3\xA7" "b");
    EXPECT_EQ(DecodificaUtf8("a\xE7" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(DecodificaUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");       // overlong
    EXPECT_EQ(DecodificaUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(DecodificaUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");       // cut short

    EXPECT_EQ(PrimeirosCaracteres("abc", 300), "abc");
    EXPECT_EQ(PrimeirosCaracteres("\xC3\xA7\xC3\xA7\xC3\xA7", 2), "\xC3\xA7\xC3\xA7");
    EXPECT_EQ(PrimeirosCaracteres("a\xF0\x9F\x98\x80z", 2), "a\xF0\x9F\x98\x80");
}
