// HTTPS through the user's proxy: CONNECT tunnels, with the portal's certificate checked
// end to end inside them. The tests' TLS server needs OpenSSL: Linux.
#ifndef _WIN32
#include "ComumPortal.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "settings/TiposDocumento.h"
#include "support/CertificadosTeste.h"
#include "support/ProxyTeste.h"
#include "support/ProxyUsuario.h"

namespace {

class ProxyHttps : public PortalFixture {
protected:
    const TCertificadosTeste& cert = CertificadosTeste();
    TConfiancaTeste confianca{cert};
    TProxyTeste proxy;
    TProxyDoUsuario usuario;
    std::string arquivo = amb.Caminho("n.xml");
    void SetUp() override {
        PortalFixture::SetUp();
        GravarArquivo(arquivo, "<n>1</n>");
    }

    // The key check, three files and a batch over one worker's connections.
    void Ciclo(const TPortalTeste& p) {
        TConexoesPortal conexoes;
        EXPECT_EQ(ConferirChave(conexoes, p.Url(), "k9").resultado, 0);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(UploadXML(conexoes, p.Url() + RotasUpload[0], "k9", arquivo));
        EXPECT_TRUE(UploadJSON(conexoes, p.Url() + ROTA_STATUS_ERP, EnvelopeLote("k9", {"{}"})));
    }
};

}  // namespace

// A tunnel per connection, and the connections of a worker still share one: kept open, or,
// when the portal closes each after one answer, resuming the TLS session through new tunnels.
TEST_F(ProxyHttps, OneConnectTunnelPerConnectionWithTheSessionResumed) {
    usuario.Define(proxy.Endereco());
    struct Caso { size_t respostasPorConexao; size_t tuneis; long completos; long retomados; };
    const Caso casos[] = {{5, 1, 1, 0}, {1, 5, 1, 4}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.respostasPorConexao);
        TConexoesTeste conexoes;
        conexoes.respostasPorConexao = c.respostasPorConexao;
        TPortalTeste p(Tls(cert.bom), conexoes);
        const size_t antes = proxy.Tuneis();
        Ciclo(p);
        EXPECT_EQ(p.Quantidade(), 5u);
        EXPECT_EQ(proxy.Tuneis() - antes, c.tuneis);
        EXPECT_EQ(proxy.Pedidos(), 0u) << "HTTPS never travels as a plain request";
        const auto passagens = proxy.Passagens();
        for (size_t i = antes; i < passagens.size(); ++i)
            EXPECT_EQ(passagens[i].destino, "127.0.0.1:" + std::to_string(p.Porta()));
        EXPECT_EQ(p.Handshakes().completos, c.completos);
        EXPECT_EQ(p.Handshakes().retomados, c.retomados);
    }
    EXPECT_EQ(amb.LogDoDia(), "");
}

TEST_F(ProxyHttps, BypassedHostGoesDirectOverTls) {
    usuario.Define(proxy.Endereco(), {"localhost"});
    TPortalTeste p(Tls(cert.bom));
    TConexoesPortal conexoes;
    EXPECT_TRUE(UploadXML(conexoes, p.UrlCom("localhost") + RotasUpload[0], "k9", arquivo));
    EXPECT_EQ(proxy.Tuneis(), 0u);
    EXPECT_TRUE(UploadXML(conexoes, p.Url() + RotasUpload[0], "k9", arquivo));
    EXPECT_EQ(proxy.Tuneis(), 1u);
    EXPECT_EQ(p.Quantidade(), 2u);
}

// The proxy carries the bytes; the certificate is still the portal's to prove.
TEST_F(ProxyHttps, BadCertificateThroughTheProxyReceivesNothing) {
    usuario.Define(proxy.Endereco());
    TPortalTeste p(Tls(cert.estranho));
    EXPECT_FALSE(UploadXML(p.Url() + RotasUpload[0], "k9", arquivo));
    EXPECT_EQ(proxy.Tuneis(), 1u);
    EXPECT_EQ(p.Quantidade(), 0u);
    const std::string log = amb.LogDoDia();
    EXPECT_NE(log.find("Falha HTTP em " + arquivo + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("local issuer"), std::string::npos) << log;
}
#endif
