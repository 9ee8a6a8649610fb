// HTTPS as portals are: a certificate the system trusts is accepted over TLS 1.2 and 1.3;
// one for another name, an expired one and one from an unknown authority are transport
// failures that send nothing; redirects are never followed; and the connections of one
// worker resume their TLS session instead of a full handshake each.
//
// The tests' TLS server needs OpenSSL, which the Windows build has not: under Wine the same
// paths are tested against the Linux reference portal (tests/e2e/HttpsProcessoTest.cpp).
#ifndef _WIN32
#include <string>
#include <vector>
#include "ComumPortal.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "settings/TiposDocumento.h"
#include "support/CertificadosTeste.h"

namespace {

class HttpsTest : public PortalFixture {
protected:
    const TCertificadosTeste& cert = CertificadosTeste();
    TConfiancaTeste confianca{cert};
    std::string arquivo = amb.Caminho("n.xml");
    void SetUp() override {
        PortalFixture::SetUp();
        GravarArquivo(arquivo, "<n>1</n>");
    }
};

}  // namespace

TEST_F(HttpsTest, KeyCheckUploadsAndBatchesPassOverTls12AndTls13) {
    for (int versao : {12, 13}) {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            SCOPED_TRACE(std::to_string(versao) + " " + host);
            TPortalTeste p(Tls(cert.bom, versao));
            const std::string base = p.UrlCom(host);
            TResultadoChave k = ConferirChave(base, "k9");
            EXPECT_EQ(k.resultado, 0) << k.mensagem;
            EXPECT_TRUE(UploadXML(base + RotasUpload[1], "k9", arquivo));
            EXPECT_TRUE(UploadJSON(base + ROTA_STATUS_ERP, EnvelopeLote("k9", {"{\"a\":1}"})));
            auto reqs = p.Requisicoes();
            ASSERT_EQ(reqs.size(), 3u);
            EXPECT_EQ(reqs[0].Parte("key")->conteudo, "k9");
            ASSERT_NE(reqs[1].Parte("file"), nullptr);
            EXPECT_EQ(reqs[1].Parte("file")->conteudo, "<n>1</n>");
            EXPECT_EQ(reqs[2].corpo, "{\"key\":\"k9\",\"rows\":[{\"a\":1}]}");
        }
    }
    EXPECT_EQ(amb.LogDoDia(), "");
}

// Each refusal says what is wrong with the certificate, in the HTTP layer's words.
TEST_F(HttpsTest, ServerWhoseCertificateFailsReceivesNothing) {
    struct Caso {
        const char* nome;
        const TParCertificado& par;
        const char* motivo;
    };
    const Caso casos[] = {
        {"outro nome", cert.outroNome, "127.0.0.1"},
        {"vencido", cert.vencido, "expired"},
        {"autoridade desconhecida", cert.estranho, "local issuer"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste local;
        TPortalTeste p(Tls(c.par));
        TResultadoChave k = ConferirChave(p.Url(), "k9");
        EXPECT_EQ(k.resultado, 2);
        EXPECT_EQ(k.mensagem.rfind("nao foi possivel falar com o portal: ", 0), 0u) << k.mensagem;
        EXPECT_NE(k.mensagem.find(c.motivo), std::string::npos) << k.mensagem;
        EXPECT_FALSE(UploadXML(p.Url() + RotasUpload[0], "k9", arquivo));
        EXPECT_FALSE(UploadJSON(p.Url() + ROTA_STATUS_ERP, EnvelopeLote("k9", {"{}"})));
        EXPECT_EQ(p.Quantidade(), 0u) << "no request reaches a server whose certificate fails";
        const std::string log = local.LogDoDia();
        EXPECT_NE(log.find("UploadXML-mensagem: Falha HTTP em " + arquivo + ": "), std::string::npos) << log;
        EXPECT_NE(log.find(c.motivo), std::string::npos) << log;
        EXPECT_NE(log.find("UploadJSON-mensagem: Falha HTTP: "), std::string::npos) << log;
    }
}

// A portal that answers with a redirect is answered as any other answer is read; the
// place it points to never hears from the agent, whatever the status.
TEST_F(HttpsTest, RedirectIsNeverFollowed) {
    TPortalTeste alvo(Tls(cert.bom));
    TPortalTeste p(Tls(cert.bom));
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        p.Limpar();
        TRespostaTeste r = TRespostaTeste::Com(status, "<html>movido</html>", "text/html");
        r.cabecalhos = {{"Location", alvo.Url() + "api/docs/nfenfce/upload"}};
        p.ResponderPadrao(r);
        TAmbienteTeste local;
        EXPECT_EQ(ConferirChave(p.Url(), "k9").resultado, 0);
        EXPECT_FALSE(UploadXML(p.Url() + RotasUpload[0], "k9", arquivo));
        EXPECT_FALSE(UploadJSON(p.Url() + ROTA_STATUS_ERP, EnvelopeLote("k9", {"{}"})));
        EXPECT_EQ(p.Quantidade(), 3u);
        EXPECT_NE(local.LogDoDia().find("RESPOSTA NAO E JSON em " + arquivo + " -> <html>movido</html>"),
                  std::string::npos)
            << local.LogDoDia();
    }
    EXPECT_EQ(alvo.Quantidade(), 0u);
}

// One worker's connections resume the TLS session of the first: a portal that closes every
// connection after one answer costs one full handshake for all of them.
TEST_F(HttpsTest, NewConnectionsResumeTheTlsSession) {
    for (int versao : {12, 13}) {
        SCOPED_TRACE(versao);
        TConexoesTeste uma;
        uma.respostasPorConexao = 1;
        TPortalTeste p(Tls(cert.bom, versao), uma);
        TConexoesPortal conexoes;
        ASSERT_EQ(ConferirChave(conexoes, p.Url(), "k9").resultado, 0);
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(UploadXML(conexoes, p.Url() + RotasUpload[0], "k9", arquivo));
        EXPECT_TRUE(UploadJSON(conexoes, p.Url() + ROTA_STATUS_ERP, EnvelopeLote("k9", {"{}"})));
        EXPECT_EQ(p.Quantidade(), 7u);
        EXPECT_EQ(p.Conexoes(), 7u);
        const THandshakesTeste h = p.Handshakes();
        EXPECT_EQ(h.completos, 1);
        EXPECT_EQ(h.retomados, 6);
    }
}
#endif
