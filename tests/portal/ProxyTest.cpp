/*
 * Sends the key check and the upload routines through a local recording proxy to a local test
 * portal, and proves the route by comparing what the two of them recorded. A test first puts in
 * place the proxy settings it needs, then runs the routines, then reads the proxy's records for
 * the path taken, the portal's for what arrived and the day's log for failures. The counters keep
 * growing within a test, so tests that loop over cases compare differences, not totals.
 */
#include "ComumPortal.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "support/ProxyTeste.h"
#include "support/ProxyUsuario.h"
#include "support/SistemaTeste.h"

class ProxyDoUsuario : public PortalFixture {
protected:
    TPortalTeste portal;
    TProxyTeste proxy;
    TProxyDoUsuario usuario;

    // The content depends only on the name, so a test can call DocumentoTeste with the same name
    // again to know what the portal must have received.
    std::string Nota(const std::string& nome) {
        const std::string arquivo = amb.Caminho(nome);
        GravarArquivo(arquivo, DocumentoTeste(nome));
        return arquivo;
    }
};

TEST_F(ProxyDoUsuario, RequestsOfACycleGoThroughTheUsersProxy) {
    usuario.Define(proxy.Endereco());
    const std::string arquivo = Nota("nota.xml");
    const std::string lote = EnvelopeLote("chave-1", {TJsonObjeto().Texto("chave", "35").Json()});
    TConexoesPortal conexoes;
    EXPECT_EQ(ConferirChave(conexoes, portal.Url(), "chave-1").resultado, 0);
    EXPECT_TRUE(UploadXML(conexoes, portal.Url() + "api/docs/nfe/upload", "chave-1", arquivo));
    EXPECT_TRUE(UploadJSON(conexoes, portal.Url() + "api/docs/status-erp/upload", lote));

    const auto passagens = proxy.Passagens();
    ASSERT_EQ(passagens.size(), 3u);
    for (const auto& p : passagens) {
        // The portal's URL is plain HTTP, so the proxy gets the request itself to forward; a
        // CONNECT tunnel is what HTTPS would ask for.
        EXPECT_FALSE(p.tunel);
        EXPECT_FALSE(p.recusada);
        EXPECT_EQ(p.destino, "127.0.0.1:" + std::to_string(portal.Porta()));
    }
    const auto r = portal.Requisicoes();
    ASSERT_EQ(r.size(), 3u);
    // The key check was given only the portal's base URL; it adds this upload route itself.
    EXPECT_EQ(r[0].caminho, "/api/docs/nfenfce/upload");
    EXPECT_EQ(r[1].caminho, "/api/docs/nfe/upload");
    ASSERT_NE(r[1].Parte("file"), nullptr);
    EXPECT_EQ(r[1].Parte("file")->conteudo, DocumentoTeste("nota.xml"));
    EXPECT_EQ(r[2].corpo, lote);
    EXPECT_EQ(amb.LogDoDia(), "");
}

TEST_F(ProxyDoUsuario, BypassedHostsGoDirect) {
    struct Caso { std::vector<std::string> excecoes; const char* host; bool peloProxy; };
    const Caso casos[] = {
        {{}, "127.0.0.1", true},
        {{}, "localhost", true},
        {{"localhost"}, "localhost", false},
        {{"localhost"}, "127.0.0.1", true},
        {{"127.0.0.1"}, "127.0.0.1", false},
        {{"portal.exemplo.com.br", "127.0.0.1"}, "127.0.0.1", false},
    };
    for (const auto& c : casos) {
        usuario.Define(proxy.Endereco(), c.excecoes);
        const size_t antes = proxy.Pedidos(), recebidas = portal.Quantidade();
        EXPECT_TRUE(UploadXML(portal.UrlCom(c.host) + "api/docs/cte/upload", "k", Nota("cte.xml"))) << c.host;
        EXPECT_EQ(proxy.Pedidos() - antes, c.peloProxy ? 1u : 0u) << c.host << " " << c.excecoes.size();
        EXPECT_EQ(portal.Quantidade() - recebidas, 1u) << c.host;
    }
    EXPECT_EQ(amb.LogDoDia(), "");
}

TEST_F(ProxyDoUsuario, WithoutAProxyEverythingGoesDirect) {
    EXPECT_TRUE(UploadXML(portal.Url() + "api/docs/nfe/upload", "k", Nota("n.xml")));
    EXPECT_EQ(proxy.Passagens().size(), 0u);
    EXPECT_EQ(portal.Quantidade(), 1u);
}

// The proxy the user named does not answer: a transport failure in libcurl's words, which
// name the proxy's port, and nothing reaches the portal.
TEST_F(ProxyDoUsuario, UnreachableProxyFailsClearlyAndSendsNothing) {
    const uint16_t morto = TEscutaTcp::PortaSemServidor();
    usuario.Define("127.0.0.1:" + std::to_string(morto));
    const std::string arquivo = Nota("n.xml");
    TConexoesPortal conexoes;
    const TResultadoChave chave = ConferirChave(conexoes, portal.Url(), "k");
    EXPECT_EQ(chave.resultado, 2);
    // rfind with position 0 can match only at the start, so this tests how the message begins;
    // libcurl's own wording follows.
    EXPECT_EQ(chave.mensagem.rfind("nao foi possivel falar com o portal: ", 0), 0u) << chave.mensagem;
    EXPECT_NE(chave.mensagem.find(std::to_string(morto)), std::string::npos) << chave.mensagem;

    EXPECT_FALSE(UploadXML(conexoes, portal.Url() + "api/docs/nfe/upload", "k", arquivo));
    EXPECT_FALSE(UploadJSON(conexoes, portal.Url() + "api/docs/status-erp/upload", R"({"key":"k","rows":[]})"));
    const std::string log = amb.LogDoDia();
    const std::string xml = Linha("ERRO", "UploadXML", "Falha HTTP em " + arquivo + ": ");
    const std::string json = Linha("ERRO", "UploadJSON", "Falha HTTP: ");
    // Linha ends with a line break of two characters; cutting them leaves a beginning that
    // libcurl's text can follow.
    EXPECT_EQ(log.rfind(xml.substr(0, xml.size() - 2), 0), 0u) << log;
    EXPECT_NE(log.find(json.substr(0, json.size() - 2)), std::string::npos) << log;
    // Three requests without an answer: the connections give up, and the line that says so
    // names the last failure too.
    EXPECT_EQ(Contar(log, "PORTAL SEM RESPOSTA: 3 pedidos seguidos sem resposta"), 1) << log;
    // One mention of the port in each of three lines: the XML failure, the JSON failure and the
    // line about giving up. The key check's failure went to its message, not to the log.
    EXPECT_EQ(Contar(log, std::to_string(morto)), 3) << log;
    EXPECT_EQ(portal.Quantidade(), 0u);
}

// A portal that is down, behind the proxy: HTTPS asks the proxy for a tunnel, and the
// proxy's refusal is a transport failure in libcurl's words, the key check's and the upload's.
TEST_F(ProxyDoUsuario, PortalDownBehindTheProxyIsATransportFailure) {
    usuario.Define(proxy.Endereco());
    const std::string base = "https://127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor()) + "/";
    const std::string arquivo = Nota("n.xml");
    TConexoesPortal conexoes;
    const TResultadoChave chave = ConferirChave(conexoes, base, "k");
    EXPECT_EQ(chave.resultado, 2);
    EXPECT_EQ(chave.mensagem, "nao foi possivel falar com o portal: CONNECT tunnel failed, response 502");
    EXPECT_FALSE(UploadXML(conexoes, base + "api/docs/nfe/upload", "k", arquivo));
    // The whole log is this one line: the key check writes none, and two failures in a row do not
    // yet bring the line about a portal without answer that three bring.
    EXPECT_EQ(amb.LogDoDia(),
              Linha("ERRO", "UploadXML", "Falha HTTP em " + arquivo + ": CONNECT tunnel failed, response 502"));
    // Refused tunnels count too, one for each call.
    EXPECT_EQ(proxy.Tuneis(), 2u);
}

#ifndef _WIN32
// libcurl takes HTTP_PROXY only in lower case (a CGI program's environment carries the
// request's "Proxy:" header as HTTP_PROXY); the other names in either case.
TEST_F(ProxyDoUsuario, EnvironmentVariablesAsLibcurlReadsThem) {
    struct Caso { const char* variavel; bool peloProxy; };
    const Caso casos[] = {
        {"http_proxy", true},
        {"HTTP_PROXY", false},
        {"all_proxy", true},
        {"ALL_PROXY", true},
        {"https_proxy", false},  // another scheme's
    };
    for (const auto& c : casos) {
        // Clears the variable of the case before. Otherwise http_proxy from the first case would
        // still carry the second, and HTTP_PROXY would look as if it worked.
        usuario.Nenhum();
        DefineVariavel(c.variavel, proxy.Url());
        const size_t antes = proxy.Pedidos();
        EXPECT_TRUE(UploadXML(portal.Url() + "api/docs/nfe/upload", "k", Nota("n.xml"))) << c.variavel;
        EXPECT_EQ(proxy.Pedidos() - antes, c.peloProxy ? 1u : 0u) << c.variavel;
    }
    usuario.Define(proxy.Endereco(), {"*"});
    const size_t antes = proxy.Pedidos();
    EXPECT_TRUE(UploadXML(portal.Url() + "api/docs/nfe/upload", "k", Nota("n.xml")));
    EXPECT_EQ(proxy.Pedidos(), antes) << "no_proxy=* sends everything straight";
}
#endif
