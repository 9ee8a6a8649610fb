#include "ComumPortal.h"
#include "portal/ConexoesPortal.h"
#include "support/ProxyTeste.h"
#include "support/ProxyUsuario.h"
#include "support/SistemaTeste.h"

// What only Windows' settings can say: a proxy per scheme, "<local>", PAC scripts, and
// that the environment's variables are not the system's settings there.
class ProxyDoWindows : public PortalFixture {
protected:
    TPortalTeste portal;
    TProxyTeste proxy;
    TProxyDoUsuario usuario;

    // Sends one file to the portal at `host` and says whether it went through the proxy.
    bool PeloProxy(const std::string& host = "127.0.0.1", TConexoesPortal* conexoes = nullptr) {
        const std::string arquivo = amb.Caminho("n.xml");
        GravarArquivo(arquivo, DocumentoTeste("n"));
        const size_t antes = proxy.Pedidos(), recebidas = portal.Quantidade();
        const std::string url = portal.UrlCom(host) + "api/docs/nfe/upload";
        TConexoesPortal propria;
        EXPECT_TRUE(UploadXML(conexoes ? *conexoes : propria, url, "k", arquivo)) << host;
        EXPECT_EQ(portal.Quantidade() - recebidas, 1u);
        return proxy.Pedidos() > antes;
    }
};

TEST_F(ProxyDoWindows, PerSchemeListAndBypassList) {
    const std::string morto = "127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor());
    struct Caso { std::string proxy; std::string excecoes; const char* host; bool peloProxy; };
    const Caso casos[] = {
        {proxy.Endereco(), "", "127.0.0.1", true},
        {"https=" + morto + ";http=" + proxy.Endereco(), "", "127.0.0.1", true},
        {"https=" + proxy.Endereco(), "", "127.0.0.1", false},
        {proxy.Endereco(), "<local>", "localhost", false},
        {proxy.Endereco(), "<local>", "127.0.0.1", true},
        {proxy.Endereco(), "portal.exemplo.com.br;127.0.0.*", "127.0.0.1", false},
        {proxy.Endereco(), "127.0.0.1:1", "127.0.0.1", true},  // another port
    };
    for (const auto& c : casos) {
        usuario.DefineWindows(c.proxy, c.excecoes, "", false);
        EXPECT_EQ(PeloProxy(c.host), c.peloProxy) << c.proxy << " | " << c.excecoes << " | " << c.host;
    }
    EXPECT_EQ(amb.LogDoDia(), "");
}

// What the binary record leaves unnamed, the plain values beside it name.
TEST_F(ProxyDoWindows, PlainValuesWithoutTheBinaryRecord) {
    TPortalTeste pac;
    pac.Responder(200, "function FindProxyForURL(url, host) { return \"PROXY " + proxy.Endereco() + "\"; }",
                  "application/x-ns-proxy-autoconfig");
    struct Caso { std::string proxy; std::string excecoes; std::string script; bool peloProxy; };
    const Caso casos[] = {
        {proxy.Endereco(), "", "", true},
        {proxy.Endereco(), "127.0.0.1;<local>", "", false},
        {"", "", pac.Url() + "valores.pac", true},
        {"", "", "", false},
    };
    for (const auto& c : casos) {
        usuario.Nenhum();
        usuario.DefineSoValores(c.proxy, c.excecoes, c.script);
        EXPECT_EQ(PeloProxy(), c.peloProxy) << c.proxy << " | " << c.excecoes << " | " << c.script;
    }
}

// Settings that say "direct" are the whole answer: a proxy variable of the environment (Wine
// passes Linux's on) is not how a Windows user names a proxy.
TEST_F(ProxyDoWindows, EnvironmentVariableIsNotAWindowsSetting) {
    DefineVariavel("http_proxy", "http://127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor()));
    DefineVariavel("all_proxy", proxy.Url());
    EXPECT_FALSE(PeloProxy());
    RemoveVariavel("http_proxy");
    RemoveVariavel("all_proxy");
}

TEST_F(ProxyDoWindows, PacScriptDecidesAndTheFixedProxyHoldsWhenItFails) {
    TPortalTeste pac;
    const std::string morto = "127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor());
    const std::string semScript = "http://127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor()) + "/proxy.pac";
    struct Caso { std::string resposta; std::string fixo; std::string url; bool peloProxy; };
    const Caso casos[] = {
        {"PROXY " + proxy.Endereco(), "", "", true},
        {"PROXY " + proxy.Endereco() + "; DIRECT", morto, "", true},
        {"DIRECT", proxy.Endereco(), "", false},
        {"", proxy.Endereco(), semScript, true},  // no script to fetch: the fixed proxy
    };
    int n = 0;
    for (const auto& c : casos) {
        // A URL of its own per case: WinHTTP keeps a fetched script for a while.
        const std::string url = c.url.empty() ? pac.Url() + "caso" + std::to_string(++n) + ".pac" : c.url;
        pac.Responder(200, "function FindProxyForURL(url, host) { return \"" + c.resposta + "\"; }",
                      "application/x-ns-proxy-autoconfig");
        usuario.DefineWindows(c.fixo, "", url, false);
        EXPECT_EQ(PeloProxy(), c.peloProxy) << c.resposta << " | " << c.fixo << " | " << url;
    }
    EXPECT_GE(pac.Quantidade(), 3u);
}

// The system is asked once per host for the connections of one cycle; the next cycle sees
// settings changed meanwhile.
TEST_F(ProxyDoWindows, SettingsReadOncePerCycle) {
    usuario.Define(proxy.Endereco());
    {
        TConexoesPortal ciclo;
        EXPECT_TRUE(PeloProxy("127.0.0.1", &ciclo));
        usuario.Nenhum();
        EXPECT_TRUE(PeloProxy("127.0.0.1", &ciclo));
        EXPECT_FALSE(PeloProxy("localhost", &ciclo));
    }
    EXPECT_FALSE(PeloProxy());
}
