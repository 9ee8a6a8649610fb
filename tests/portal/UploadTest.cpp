/*
 * Runs the upload routines against a local test portal that records requests and plays back queued
 * answers, and checks what a caller can observe: the result or exception, the bytes sent and the
 * lines added to the day's log. An answer must be queued before the call that is to receive it,
 * and a shortened timeout set before the request it governs. The log is not emptied within a test,
 * so the table tests build up the expected text case by case and compare the whole log each time,
 * which also catches lines that should not be there.
 */
#ifndef _WIN32
#include <unistd.h>
#endif
#include <filesystem>
#include <fstream>
#include "ComumPortal.h"
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Sha.h"
#include "portal/JsonWriter.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

using UploadXMLTeste = PortalFixture;
using UploadJSONTeste = PortalFixture;

// Only a backslash or a colon ends the folder part; a forward slash stays in the name. In
// C:\XML\NFe/x.xml the last of the two is the backslash before NFe, leaving NFe/x.xml, while
// C:/XML/NFe/x.xml has only the colon and keeps /XML/NFe/x.xml. With neither, the whole path is
// the name, and a path ending in a backslash gives an empty one.
TEST(NomeArquivoUpload, TextAfterTheLastBackslashOrColon) {
    struct Caso { const char* caminho; const char* nome; };
    const Caso casos[] = {
        {"C:\\XML\\NFe/x.xml", "NFe/x.xml"},
        {"C:\\XML\\NFe/2024/x.xml", "NFe/2024/x.xml"},
        {"C:\\XML\\NFe\\/x.xml", "/x.xml"},
        {"C:/XML/NFe/x.xml", "/XML/NFe/x.xml"},
        {"\\\\servidor\\xml/x.xml", "xml/x.xml"},
        {"/home/loja/xml/x.xml", "/home/loja/xml/x.xml"},
        {"x.xml", "x.xml"},
        {"D:x.xml", "x.xml"},
        {"C:\\XML\\", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(NomeArquivoUpload(c.caminho), c.nome) << c.caminho;
}

TEST_F(UploadXMLTeste, MultipartBodyByteByByte) {
    TPortalTeste p;
    // Content with NUL, CR LF and a line that looks like a boundary: it travels unchanged.
    std::string conteudo = std::string("<?xml version=\"1.0\"?>\r\n<a>\0\xFF</a>\r\n--", 33) + "\r\n";
    std::string pasta = amb.Caminho("C:\\XML\\NFe");
    std::string arquivo = pasta + "/35250112345678000199550010000000011000000019-nfe.xml";
    GravarArquivo(arquivo, conteudo);

    ASSERT_TRUE(UploadXML(p.Url() + "api/docs/cte/upload", "chave-9", arquivo));
    auto reqs = p.Requisicoes();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    // The boundary is not known beforehand, so the expected text is built from the one the request
    // announced.
    ConferePost(r, "/api/docs/cte/upload", "multipart/form-data; boundary=" + r.boundary);
    EXPECT_EQ(r.Cabecalho("Content-Length"), std::to_string(r.corpo.size()));
    EXPECT_FALSE(r.TemCabecalho("Transfer-Encoding"));
    const std::string b = "--" + r.boundary;
    // Comparing the whole body fixes what a check per part could miss: the key comes before the
    // file, the key's part has no Content-Type, and the filename keeps its last folder because it
    // starts after the last backslash.
    EXPECT_EQ(r.corpo, b + "\r\n"
                           "Content-Disposition: form-data; name=\"key\"\r\n"
                           "\r\n"
                           "chave-9\r\n" +
                           b + "\r\n"
                           "Content-Disposition: form-data; name=\"file\"; "
                           "filename=\"NFe/35250112345678000199550010000000011000000019-nfe.xml\"\r\n"
                           "Content-Type: application/vnd.embarcadero.firedac+xml\r\n"
                           "\r\n" +
                           conteudo + "\r\n" + b + "--\r\n");
    EXPECT_EQ(amb.LogDoDia(), "");
}

// Characters that mean something in a header are rewritten: a quote gets a backslash, CR and LF
// become %0D and %0A, and a byte that is not UTF-8 is read as Windows-1252. Reading back undoes
// only the backslash, so the percent forms stay in `lido`. The cut at the last backslash or colon
// has to come before the quoting, since the added backslashes would move it. In the name with
// "X-Injetado: 1" that colon is the last, so only what follows it is sent.
TEST_F(UploadXMLTeste, FileNamesDoNotBreakThePartHeader) {
    // On disk -> as written between the quotes of filename="..." -> as a form parser reads it.
    struct Caso { std::string pasta, nome, noCabecalho, lido; };
#ifdef _WIN32
    // Real folders under the test's own, written as a Windows user types them; the names
    // Windows allows.
    const Caso casos[] = {
        {"XML\\NFe", "x.xml", "NFe/x.xml", "NFe/x.xml"},
        {"XML\\NFe\\", "x.xml", "/x.xml", "/x.xml"},
        {"XML\\NFe/2024", "x.xml", "NFe/2024/x.xml", "NFe/2024/x.xml"},
        {"XML\\NFe", "nota 1 (c\xC3\xB3pia).xml", "NFe/nota 1 (c\xC3\xB3pia).xml", "NFe/nota 1 (c\xC3\xB3pia).xml"},
        {"XML\\NFe", "S\xC3\xA3o Jo\xC3\xA3o.xml", "NFe/S\xC3\xA3o Jo\xC3\xA3o.xml", "NFe/S\xC3\xA3o Jo\xC3\xA3o.xml"},
        {"XML\\NFe", "100%.xml", "NFe/100%.xml", "NFe/100%.xml"},
    };
#else
    // Linux takes any byte but '/' in a name, so Windows paths are names here, and so are
    // quotes, line breaks and bytes that are not UTF-8.
    const Caso casos[] = {
        {"C:\\XML\\NFe", "x.xml", "NFe/x.xml", "NFe/x.xml"},
        {"C:\\XML\\NFe\\", "x.xml", "/x.xml", "/x.xml"},
        {"C:\\XML\\NFe/2024", "x.xml", "NFe/2024/x.xml", "NFe/2024/x.xml"},
        {"C:/XML/NFe", "x.xml", "/XML/NFe/x.xml", "/XML/NFe/x.xml"},
        // A folder "D:" leaves "/" + the name after its colon.
        {"D:", "nota 1 (c\xC3\xB3pia).xml", "/nota 1 (c\xC3\xB3pia).xml", "/nota 1 (c\xC3\xB3pia).xml"},
        {"D:", "a\"b.xml", "/a\\\"b.xml", "/a\"b.xml"},                       // MIME quoted-pair
        {"D:", "fim\".xml\"", "/fim\\\".xml\\\"", "/fim\".xml\""},
        {"D:", "nota;name=\"key\".xml", "/nota;name=\\\"key\\\".xml", "/nota;name=\"key\".xml"},
        {"D:", "a\r\nX-Injetado\r\n\r\nx.xml", "/a%0D%0AX-Injetado%0D%0A%0D%0Ax.xml",
         "/a%0D%0AX-Injetado%0D%0A%0D%0Ax.xml"},
        {"D:", "a\r\nX-Injetado: 1\r\n\r\nx.xml", " 1%0D%0A%0D%0Ax.xml", " 1%0D%0A%0D%0Ax.xml"},  // colon
        {"D:", "S\xE3o Jo\xE3o.xml", "/S\xC3\xA3o Jo\xC3\xA3o.xml", "/S\xC3\xA3o Jo\xC3\xA3o.xml"},  // cp1252
        {"D:", "100%.xml", "/100%.xml", "/100%.xml"},
        {"D:", "tab\there.xml", "/tab\there.xml", "/tab\there.xml"},
    };
#endif
    TPortalTeste p;
    // Numbers a folder for each case, t0, t1 and so on, so that files named x.xml in several cases
    // do not meet.
    int n = 0;
    for (const auto& c : casos) {
#ifdef _WIN32
        std::string dir = amb.dir + "\\t" + std::to_string(n++) + "\\" + c.pasta;
#else
        std::string dir = amb.Caminho("t" + std::to_string(n++) + "/" + c.pasta);
#endif
        std::string arquivo = dir + "/" + c.nome;
        GravarArquivo(arquivo, "<a/>");
        ASSERT_TRUE(fs::exists(CaminhoFs(arquivo))) << arquivo;
        p.Limpar();
        EXPECT_TRUE(UploadXML(p.Url() + "api/docs/nfe/upload", "k", arquivo)) << c.nome;
        auto reqs = p.Requisicoes();
        ASSERT_EQ(reqs.size(), 1u);
        const auto& r = reqs[0];
        ASSERT_TRUE(r.multipartValido) << r.corpo;
        ASSERT_EQ(r.partes.size(), 2u) << c.nome;
        EXPECT_EQ(r.partes[0].nome, "key");
        EXPECT_EQ(r.partes[0].conteudo, "k");
        // The full list of header lines is compared, so a line break in the name that got through
        // would show up as an extra entry.
        EXPECT_EQ(r.partes[1].cabecalhos,
                  (std::vector<std::string>{
                      "Content-Disposition: form-data; name=\"file\"; filename=\"" + c.noCabecalho + "\"",
                      "Content-Type: application/vnd.embarcadero.firedac+xml"}))
            << c.nome;
        EXPECT_EQ(r.partes[1].nomeArquivo, c.lido);
        EXPECT_EQ(r.partes[1].conteudo, "<a/>");
    }
}

TEST_F(UploadXMLTeste, LargeFileTravelsWholeWithoutExpect) {
    TPortalTeste p;
    std::string conteudo;
    for (int i = 0; conteudo.size() < 3 * 1024 * 1024; ++i) conteudo += "<linha n=\"" + std::to_string(i) + "\"/>\n";
    std::string arquivo = amb.Caminho("grande.xml");
    GravarArquivo(arquivo, conteudo);
    ASSERT_TRUE(UploadXML(p.Url() + "api/docs/nfe/upload", "k", arquivo));
    auto r = p.Requisicoes().at(0);
    // libcurl adds "Expect: 100-continue" to a body this large by itself and then waits for the
    // server's go-ahead, so the header's absence shows that it was turned off.
    EXPECT_FALSE(r.TemCabecalho("Expect"));
    ASSERT_EQ(r.partes.size(), 2u);
    // EXPECT_TRUE instead of EXPECT_EQ keeps a failure from printing two texts of 3 MiB.
    EXPECT_TRUE(r.partes[1].conteudo == conteudo);
}

// An upload is accepted when msg is the string "100" or the number written as 100; 100.0 and "
// 100" are refused, and a 500 with the right msg still passes. The other answers are sorted for
// the log: with msg, RECUSADO and the answer's own text; JSON without msg, the text rewritten
// (2.50 becomes 2.5); not JSON, its beginning as it came.
TEST_F(UploadXMLTeste, TheAnswerDecidesNotTheStatus) {
    struct Caso { int status; std::string corpo; bool ok; std::string log; };
    TPortalTeste p;
    std::string arquivo = amb.Caminho("XML/nota.xml");
    GravarArquivo(arquivo, "<nota/>");
    std::string html(200, 'x');
    // The limit on what is logged counts characters, not bytes: the two accented letters take two
    // bytes each, so the 300 characters are 302 bytes here, and a cut by bytes would keep only 84
    // of the y's.
    html = "<html><body>" + html + "\xC3\xA7\xC3\xA3" + std::string(200, 'y') + "</body></html>";
    // The first 300 characters: 12 of "<html><body>", 200 x, two accented letters, 86 y.
    std::string html300 = "<html><body>" + std::string(200, 'x') + "\xC3\xA7\xC3\xA3" + std::string(86, 'y');
    const Caso casos[] = {
        {200, R"({"msg":"100"})", true, ""},
        {500, R"({"msg":"100"})", true, ""},
        {201, R"({"msg":100})", true, ""},
        {200, R"({"msg":"duplicado"})", false, "RECUSADO em " + arquivo + R"( -> {"msg":"duplicado"})"},
        {200, R"({"msg":100.0})", false, "RECUSADO em " + arquivo + R"( -> {"msg":100.0})"},
        {422, " {\"msg\": \" 100\", \"x\":[1, 2]}\n", false,
         // The answer's line break stays on the one line, escaped.
         "RECUSADO em " + arquivo + " ->  {\"msg\": \" 100\", \"x\":[1, 2]}%0A"},
        {200, html, false, "RESPOSTA NAO E JSON em " + arquivo + " -> " + html300},
        {502, "Bad Gateway", false, "RESPOSTA NAO E JSON em " + arquivo + " -> Bad Gateway"},
        {200, "", false, "RESPOSTA NAO E JSON em " + arquivo + " -> "},
        {200, R"({ "status" : "ok", "n" : 2.50, "t":"a/\u00e7" })", false,
         "RESPOSTA SEM msg em " + arquivo + R"( -> {"status":"ok","n":2.5,"t":"a\/\u00E7"})"},
        {200, R"([1,2])", false, "RESPOSTA SEM msg em " + arquivo + " -> [1,2]"},
        // The answer is read in the system's code page: a Windows-1252 byte becomes its letter.
        {200, "{\"msg\":\"n\xE3o\"}", false, "RECUSADO em " + arquivo + " -> {\"msg\":\"n\xC3\xA3o\"}"},
    };
    std::string esperado;
    for (const auto& c : casos) {
        // JSON bodies are labelled text/html as well, so a case passes only if the body is parsed
        // whatever its Content-Type says.
        p.Enfileirar(c.status, c.corpo, "text/html");
        EXPECT_EQ(UploadXML(p.Url() + "api/docs/nfenfce/upload", "k", arquivo), c.ok) << c.corpo;
        if (!c.log.empty()) esperado += Linha("ERRO", "UploadXML", c.log);
        EXPECT_EQ(amb.LogDoDia(), esperado) << c.corpo;
    }
}

TEST_F(UploadXMLTeste, TransportFailureLogsTheLibrarysText) {
    TPortalTeste p;
    std::string arquivo = amb.Caminho("n.xml");
    GravarArquivo(arquivo, "<n/>");
    p.Enfileirar(TRespostaTeste::Fechar());
    EXPECT_FALSE(UploadXML(p.Url() + "api/docs/nfe/upload", "k", arquivo));
    std::string log = amb.LogDoDia();
    const std::string inicio = Linha("ERRO", "UploadXML", "Falha HTTP em " + arquivo + ": ");
    ASSERT_EQ(log.rfind(inicio.substr(0, inicio.size() - 2), 0), 0u) << log;
    // `inicio` still counts its line break, so a longer log means that libcurl's text follows the
    // colon.
    EXPECT_GT(log.size(), inicio.size());

    DefinirEscalaTimeoutsParaTestes(400);  // 120000 ms -> 300 ms
    p.Enfileirar(TRespostaTeste::Nunca());
    EXPECT_FALSE(UploadXML(p.Url() + "api/docs/nfe/upload", "k", arquivo));
    EXPECT_EQ(amb.LogDoDia(), log + Linha("ERRO", "UploadXML",
                                          "Falha HTTP em " + arquivo +
                                              ": Timeout was reached: Operation timed out after 300 "
                                              "milliseconds with 0 bytes received"));
}

// A file that cannot be opened is reported by an exception, not by false, so a caller can tell it
// from a refused or failed upload. It is raised before anything is sent, which is why the portal's
// count and the log are both empty at the end.
TEST_F(UploadXMLTeste, FileThatDoesNotOpenRaisesAnErrorWithoutLogOrRequest) {
    TPortalTeste p;
    std::string sumido = amb.Caminho("nao-existe.xml");
    std::string pasta = amb.Caminho("pasta.xml");
    // A folder with a file's name: it exists, so a mere check for existence would let it through.
    fs::create_directories(pasta);
    std::string fechado = amb.Caminho("fechado.xml");
    GravarArquivo(fechado, "<a/>");
    std::vector<std::string> casos = {sumido, pasta};
#ifdef _WIN32
    // Another program holds it without sharing it.
    TArquivoAberto trava(fechado, TArquivoAberto::TModo::Exclusivo);
    // `trava` lives until the end of the test, so the file is still held when the loop tries to
    // open it.
    casos.push_back(fechado);
#else
    fs::permissions(fechado, fs::perms::none);
    if (geteuid() != 0) casos.push_back(fechado);  // root reads it anyway
#endif
    for (const auto& arquivo : casos) {
        try {
            UploadXML(p.Url() + "api/docs/nfe/upload", "k", arquivo);
            ADD_FAILURE() << "sem erro para " << arquivo;
        } catch (const EErro& e) {
            EXPECT_EQ(std::string(e.what()).rfind("nao foi possivel abrir o arquivo " + arquivo + ": ", 0), 0u)
                << e.what();
        }
    }
    EXPECT_EQ(p.Quantidade(), 0u);
    EXPECT_EQ(amb.LogDoDia(), "");
}

TEST_F(UploadJSONTeste, SendsTheTextAsUtf8Json) {
    TPortalTeste p;
    std::string lote = EnvelopeLote("k/1", {TJsonObjeto().Texto("nome", "A\xC3\xA7o").Valor("v", 150).Json()});
    ASSERT_TRUE(UploadJSON(p.Url() + "api/docs/status-erp/upload", lote));
    auto r = p.Requisicoes().at(0);
    ConferePost(r, "/api/docs/status-erp/upload", "application/json");
    EXPECT_EQ(r.corpo, R"({"key":"k\/1","rows":[{"nome":"A\u00E7o","v":150.0}]})");
    EXPECT_EQ(r.corpo, lote);
    EXPECT_EQ(amb.LogDoDia(), "");
}

TEST_F(UploadJSONTeste, AnswersAndLogLines) {
    struct Caso { int status; std::string corpo; bool ok; std::string log; };
    const Caso casos[] = {
        {200, R"({"msg":"100"})", true, ""},
        {500, R"({"msg":100})", true, ""},
        {200, "<html>Service Unavailable</html>", false, ""},   // not JSON: silent
        {200, "", false, ""},
        {502, "Bad Gateway", false, ""},
        {200, R"({"msg":100.0})", false, R"({"msg":100.0})"},
        {200, "{ \"msg\" : \"linha 3: CNPJ 12/34 inv\xC3\xA1lido\", \"linha\": 3 }", false,
         R"({"msg":"linha 3: CNPJ 12\/34 inv\u00E1lido","linha":3})"},
        {200, R"({"ok":true,"rows":[1.0,2]})", false, R"({"ok":true,"rows":[1.0,2]})"},
        {200, R"("100")", false, R"("100")"},
        // Decoded as UTF-8: a byte that is not UTF-8 is replaced, not guessed.
        {200, "{\"msg\":\"n\xE3o\"}", false, R"({"msg":"n\uFFFDo"})"},
    };
    TPortalTeste p;
    std::string esperado;
    for (const auto& c : casos) {
        p.Enfileirar(c.status, c.corpo);
        EXPECT_EQ(UploadJSON(p.Url() + "api/docs/nfse-erp/upload", "{\"key\":\"k\",\"rows\":[{}]}"), c.ok) << c.corpo;
        if (!c.log.empty()) esperado += Linha("ERRO", "UploadJSON", c.log);
        EXPECT_EQ(amb.LogDoDia(), esperado) << c.corpo;
    }
}

TEST_F(UploadJSONTeste, TransportFailure) {
    DefinirEscalaTimeoutsParaTestes(400);
    TPortalTeste p;
    p.Enfileirar(TRespostaTeste::Nunca());
    EXPECT_FALSE(UploadJSON(p.Url() + "api/docs/descartes-erp/upload", "{}"));
    // 300 ms at a scale of 400 means the same 120000 ms limit as UploadXML's. With no file
    // involved, the line names no path.
    EXPECT_EQ(amb.LogDoDia(), Linha("ERRO", "UploadJSON",
                                    "Falha HTTP: Timeout was reached: Operation timed out after 300 milliseconds "
                                    "with 0 bytes received"));
}

// A portal that echoes the key back: the key, raw or as JSON writes it, never reaches the
// log or the message; a key too short to tell from ordinary words is left alone.
TEST_F(UploadXMLTeste, KeyEchoedInTheAnswerReachesNeitherLogNorMessage) {
    // Both spellings of a key are masked: ab/c1234 is also found as ab\/c1234. Each occurrence is
    // replaced on its own, so two in a row give six asterisks. k1234, with five characters, is too
    // short to be masked and stays, while ab/c1234, with eight, is masked.
    struct Caso { std::string chave; int status; std::string corpo; std::string log; };
    TPortalTeste p;
    std::string arquivo = amb.Caminho("n.xml");
    GravarArquivo(arquivo, "<n/>");
    const std::string em = " em " + arquivo + " -> ";
    const Caso casos[] = {
        {"segredo-123", 200, R"({"msg":"chave segredo-123 desconhecida"})",
         "RECUSADO" + em + R"({"msg":"chave *** desconhecida"})"},
        {"ab/c1234", 200, R"({"msg":"ab\/c1234 e ab/c1234"})", "RECUSADO" + em + R"({"msg":"*** e ***"})"},
        {"segredo-123", 502, "<p>segredo-123segredo-123</p>", "RESPOSTA NAO E JSON" + em + "<p>******</p>"},
        {"segredo-123", 200, R"({"erro":"segredo-123"})", "RESPOSTA SEM msg" + em + R"({"erro":"***"})"},
        {"k1234", 200, R"({"msg":"k1234"})", "RECUSADO" + em + R"({"msg":"k1234"})"},
    };
    std::string esperado;
    for (const auto& c : casos) {
        p.Enfileirar(c.status, c.corpo);
        EXPECT_FALSE(UploadXML(p.Url() + "api/docs/nfe/upload", c.chave, arquivo)) << c.corpo;
        esperado += Linha("ERRO", "UploadXML", c.log);
        EXPECT_EQ(amb.LogDoDia(), esperado) << c.corpo;
    }

    p.Enfileirar(200, R"({"msg":"lote de segredo-123 recusado"})");
    // UploadJSON is given no key of its own; the one to hide is the one inside the envelope it
    // sends.
    EXPECT_FALSE(UploadJSON(p.Url() + "api/docs/nfse-erp/upload", EnvelopeLote("segredo-123", {"{}"})));
    esperado += Linha("ERRO", "UploadJSON", R"({"msg":"lote de *** recusado"})");
    EXPECT_EQ(amb.LogDoDia(), esperado);

    p.Enfileirar(403, R"({"msg":"segredo-123 revogada"})");
    // The key check hands the portal's text back to its caller, so the masking has to hold there
    // too.
    EXPECT_EQ(ConferirChave(p.Url(), "segredo-123").mensagem, "*** revogada");
}

// The bytes that go are the bytes that were checked and hashed: a file rewritten in place
// after its check (same size, other bytes) never reaches the portal as a whole request,
// while an unchanged file goes exactly as it was read. Both through one open file.
TEST_F(UploadXMLTeste, OnlyTheCheckedBytesGoOut) {
    struct Caso { const char* nome; bool reescreve; };
    for (const Caso c : {Caso{"igual", false}, Caso{"reescrito", true}}) {
        TPortalTeste p;
        const std::string arquivo = amb.Caminho(std::string("XML/") + c.nome + ".xml");
        // Larger than one read of the request, so the change sits past the first piece sent.
        const std::string original = "<a>" + std::string(300000, 'x') + "</a>";
        GravarArquivo(arquivo, original);
        // Opened before the rewrite and handed over open: the change below goes into the same
        // file, so this handle reads the new bytes.
        auto arq = std::make_unique<TArquivoLeitura>(arquivo);
        TSha1 md;
        md.Atualiza(original.data(), original.size());
        // The hash is taken from the text in memory and plays the part of the check made before
        // sending; in the second case it no longer matches the file.
        const THashSha1 conferido = md.Final();
        if (c.reescreve) {
            std::string outro = original;
            // The text has 300007 characters, so this is index 299997, one of the x's before the
            // closing tag: the size stays the same and only the content, and so the hash, differs.
            outro[outro.size() - 10] = 'y';
            // With in and out together the file is opened without being emptied or replaced, which
            // keeps it the one `arq` has open. The temporary stream closes at the end of the
            // statement, so the new bytes are written before the upload starts.
            std::ofstream(arquivo, std::ios::binary | std::ios::in | std::ios::out) << outro;  // in place
        }
        TConexoesPortal conexoes;
        const bool ok =
            TEnvioXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", arquivo, std::move(arq), conferido).Resultado();
        const auto reqs = p.Requisicoes();
        if (!c.reescreve) {
            EXPECT_TRUE(ok);
            ASSERT_EQ(reqs.size(), 1u);
            ASSERT_NE(reqs[0].Parte(CAMPO_FORM_ARQUIVO), nullptr);
            EXPECT_EQ(reqs[0].Parte(CAMPO_FORM_ARQUIVO)->conteudo, original);
        } else {
            EXPECT_FALSE(ok);
            // The changed byte sits near the end, so sending may have begun when the mismatch is
            // found; what counts is that no complete request gets recorded.
            EXPECT_TRUE(reqs.empty()) << "the portal received a request with bytes that were never checked";
            EXPECT_NE(amb.LogDoDia().find("Falha HTTP em " + arquivo + ": o arquivo mudou depois de conferido"),
                      std::string::npos)
                << amb.LogDoDia();
        }
    }
}
