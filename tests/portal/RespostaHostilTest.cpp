// Answers no portal should give - nested 100,000 deep, a million members, more bytes than an
// answer may take - are decided in one pass without recursion, logged in bounded form, and
// the routines return; answers within reason are rewritten for the log as they always were.
#include "ComumPortal.h"
#include "portal/JsonReescrito.h"
#include "portal/RequisicaoHttp.h"
#include "portal/RespostaPortal.h"
#include "support/RespostasHostis.h"

using RespostaHostilTeste = PortalFixture;

namespace {

std::string Inicio(const std::string& corpo) { return corpo.substr(0, CARACTERES_RESPOSTA_NO_LOG); }

}  // namespace

TEST(RespostaPortal, ExtremeFormsDecidedInOnePass) {
    struct Caso {
        const char* nome;
        std::string corpo;
        bool json, objeto, temMsg;
        std::string msg;
        std::string paraLog;
    };
    const std::string listas = ListasAninhadas(100000);
    const std::string objetos = ObjetosAninhados(100000);
    const std::string membros = ObjetoDeMembros(1000000);
    const std::string aceite = ObjetoDeMembros(1000000, R"("msg":"100")");
    const std::string numero = ObjetoDeMembros(1000000, R"("msg":1E2)");
    const std::string aoLado = R"({"msg":100,"x":)" + listas + "}";
    const Caso casos[] = {
        {"100.000 listas aninhadas", listas, true, false, false, "", Inicio(listas)},
        {"100.000 objetos aninhados", objetos, true, true, false, "", Inicio(objetos)},
        {"1.000.000 de membros", membros, true, true, false, "", Inicio(membros)},
        {"msg depois de 1.000.000 de membros", aceite, true, true, true, "100", Inicio(aceite)},
        {"msg numero depois de 1.000.000 de membros", numero, true, true, true, "1E2", Inicio(numero)},
        {"msg ao lado de 100.000 listas", aoLado, true, true, true, "100", Inicio(aoLado)},
        {"100.000 listas sem fechar", std::string(100000, '['), false, false, false, "", std::string(300, '[')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const TRespostaPortal r = LerRespostaPortal(c.corpo);
        EXPECT_EQ(r.json, c.json);
        EXPECT_EQ(r.objeto, c.objeto);
        EXPECT_EQ(r.temMsg, c.temMsg);
        EXPECT_EQ(r.msg, c.msg);
        EXPECT_EQ(r.Aceita(), c.msg == "100");
        EXPECT_EQ(RespostaParaLog(c.corpo), c.paraLog);
    }
}

TEST(RespostaPortal, RewrittenByTheRulesUpToTheLimits) {
    struct Caso { std::string corpo, esperado; };
    // n arrays around 1.50, as the portal writes it and as the log rewrites it.
    auto profundo = [](size_t n) { return std::string(n, '[') + "1.50" + std::string(n, ']'); };
    auto reescrito = [](size_t n) { return std::string(n, '[') + "1.5" + std::string(n, ']'); };
    const size_t P = PROFUNDIDADE_MAXIMA_REESCRITA;
    // "[1,1,...]" of exactly n bytes (n odd), and the same with one blank more.
    auto longo = [](size_t n) {
        std::string s = "[1";
        while (s.size() + 3 <= n) s += ",1";
        return s + "]";
    };
    const std::string limite = longo(TAMANHO_MAXIMO_REESCRITA - 1) + " ";
    ASSERT_EQ(limite.size(), TAMANHO_MAXIMO_REESCRITA);
    const Caso casos[] = {
        {R"({"b":1,"a":[1.50,2.0,-3,1e2,"x/\u00e7"],"c":null,"d":true,"e":{},"f":false})",
         R"({"b":1,"a":[1.5,2.0,-3,100.0,"x\/\u00E7"],"c":null,"d":true,"e":{},"f":false})"},
        {"  {\"z\" : \"\xC3\xA7\" , \"a\" : 0 }  ", R"({"z":"\u00E7","a":0})"},  // order kept
        {R"({"a":1,"b":[2],"a":{"c":3}})", R"({"a":{"c":3},"b":[2]})"},  // a repeated member: first place, last value
        {R"({"x":{"a":1,"a":2},"a":[{"a":3,"b":4,"a":5}]})", R"({"x":{"a":2},"a":[{"a":5,"b":4}]})"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-0", "0"},
        {"[]", "[]"},
        {R"("texto")", R"("texto")"},
        {"\xEF\xBB\xBF{\"msg\":1}", R"({"msg":1})"},
        // As deep as it is rewritten, and one level more.
        {profundo(P), reescrito(P)},
        {profundo(P + 1), profundo(P + 1)},
        // As long as it is rewritten, and one byte more.
        {limite, longo(TAMANHO_MAXIMO_REESCRITA - 1)},
        {limite + " ", Inicio(limite)},
        // Not JSON: its first characters, as any answer that cannot be rewritten.
        {"{\"a\":", "{\"a\":"},
    };
    for (const Caso& c : casos) EXPECT_EQ(RespostaParaLog(c.corpo), c.esperado) << c.corpo.substr(0, 80);
}

// The three routines over real HTTP, each answer given with status 403 so that the key
// check reads it too. A transport failure's text is libcurl's: only its beginning is ours.
TEST_F(RespostaHostilTeste, RoutinesEndWithTheOutcomeAndLineOfEachForm) {
    struct Caso {
        const char* nome;
        std::string corpo;
        bool aceita;
        bool transporte;       // the answer is cut by the cap: a transport failure
        std::string xml;       // UploadXML's log line ("" = none)
        std::string json;      // UploadJSON's log line ("" = none)
        std::string chave;     // ConferirChave's message
    };
    TPortalTeste p;
    const std::string arquivo = amb.Caminho("XML/nota.xml");
    GravarArquivo(arquivo, "<nota/>");
    const std::string listas = ListasAninhadas(100000);
    const std::string objetos = ObjetosAninhados(100000);
    const std::string semMsg = "RESPOSTA SEM msg em " + arquivo + " -> ";
    const Caso casos[] = {
        {"100.000 listas aninhadas", listas, false, false, semMsg + Inicio(listas), Inicio(listas),
         "o portal recusou a chave (403)."},
        {"100.000 objetos aninhados", objetos, false, false, semMsg + Inicio(objetos), Inicio(objetos),
         "o portal recusou a chave (403)."},
        {"aceite do tamanho do limite", AceiteDeTamanho(MAX_CORPO_RESPOSTA), true, false, "", "", "100"},
        {"1.000.000 de membros", ObjetoDeMembros(1000000), false, true, "Falha HTTP em " + arquivo + ": ",
         "Falha HTTP: ", "nao foi possivel falar com o portal: "},
        {"aceite de 2 MiB", AceiteDeTamanho(2u << 20), false, true, "Falha HTTP em " + arquivo + ": ",
         "Falha HTTP: ", "nao foi possivel falar com o portal: "},
    };
    // The whole text, or its beginning followed by some text of libcurl's.
    auto confere = [](const std::string& obtido, const std::string& esperado, bool transporte) {
        if (!transporte) return obtido == esperado;
        return obtido.size() > esperado.size() && obtido.compare(0, esperado.size(), esperado) == 0;
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        p.Responder(403, c.corpo);
        const size_t antes = amb.LogDoDia().size();
        EXPECT_EQ(UploadXML(p.Url() + "api/docs/nfenfce/upload", "k", arquivo), c.aceita);
        const std::string linhaXml = amb.LogDoDia().substr(antes);
        EXPECT_EQ(UploadJSON(p.Url() + "api/docs/status-erp/upload", "{\"key\":\"k\",\"rows\":[{}]}"), c.aceita);
        const std::string linhaJson = amb.LogDoDia().substr(antes + linhaXml.size());
        const TResultadoChave k = ConferirChave(p.Url(), "k");

        if (c.xml.empty()) {
            EXPECT_EQ(linhaXml, "");
            EXPECT_EQ(linhaJson, "");
        } else {
            // One line each; a transport failure's line goes on with libcurl's text.
            auto linha = [&](const char* classe, const std::string& msg) {
                const std::string l = Linha("ERRO", classe, msg);
                return c.transporte ? l.substr(0, l.size() - 2) : l;
            };
            EXPECT_TRUE(confere(linhaXml, linha("UploadXML", c.xml), c.transporte)) << linhaXml.substr(0, 400);
            EXPECT_TRUE(confere(linhaJson, linha("UploadJSON", c.json), c.transporte)) << linhaJson.substr(0, 400);
            EXPECT_EQ(Contar(linhaXml, "\r\n"), 1);
            EXPECT_EQ(Contar(linhaJson, "\r\n"), 1);
        }
        EXPECT_EQ(k.resultado, c.transporte ? 2 : 1);
        EXPECT_TRUE(confere(k.mensagem, c.chave, c.transporte)) << k.mensagem.substr(0, 400);
    }
}
