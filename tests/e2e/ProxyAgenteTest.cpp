// The agent as a process, with the user's proxy set where the system keeps it: the Linux
// environment the agent starts with, or the current user's Internet settings on Windows.
#include <gtest/gtest.h>
#include <filesystem>
#include "support/Ambiente.h"
#include "support/CertificadosTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"
#include "support/ProxyTeste.h"
#include "support/ProxyUsuario.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

class ProxyAgente : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    TAgenteTeste agente{amb};
    TPortalTeste portal;
    TProxyTeste proxy;
    TProxyDoUsuario usuario;

    void SetUp() override {
        amb.Config("WEBSERVICE", "Url", portal.Url());
        amb.Config("WEBSERVICE", "Key", "chave-proxy-1");
        amb.Config("BANCO", "DRIVERID", "SQLite");
        amb.Config("BANCO", "DATABASE", "local.db");
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml");
        fs::create_directories(CaminhoFs(amb.dir + "/xml"));
        for (const char* n : {"1-nfe.xml", "2-nfe.xml"}) GravarArquivo(amb.dir + "/xml/" + n, DocumentoTeste(n));
    }

    void ProxyDoAgente(const std::string& endereco) {
#ifdef _WIN32
        usuario.Define(endereco);
#else
        agente.env.push_back("http_proxy=http://" + endereco);
        agente.env.push_back("https_proxy=http://" + endereco);
#endif
    }
};

TEST_F(ProxyAgente, WholeCycleThroughTheUsersProxy) {
    ProxyDoAgente(proxy.Endereco());
    const auto r = agente.UmaVez(120000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("2 Novos enviados, 0 já enviados antes"), std::string::npos) << r.saida;
    EXPECT_EQ(proxy.Pedidos(), 3u) << "the key check and two uploads";
    EXPECT_EQ(portal.Quantidade(), 3u);
    for (const auto& p : proxy.Passagens()) EXPECT_EQ(p.destino, "127.0.0.1:" + std::to_string(portal.Porta()));
}

// Nothing gets past a proxy that does not answer, and nothing is recorded as sent: with the
// proxy gone from the settings, the next cycle sends both files.
TEST_F(ProxyAgente, UnreachableProxySendsAndRecordsNothing) {
    const std::string morto = "127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor());
    ProxyDoAgente(morto);
    const auto r = agente.UmaVez(120000);
    EXPECT_NE(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 2 com falhas"), std::string::npos)
        << r.saida;
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(Contar(log, "Falha HTTP em "), 2) << log;
    EXPECT_GE(Contar(log, morto.substr(morto.find(':') + 1)), 2) << log;
    EXPECT_EQ(portal.Quantidade(), 0u);

    TAgenteTeste direto(amb);
    usuario.Nenhum();
    const auto r2 = direto.UmaVez(120000);
    EXPECT_EQ(r2.codigo, 0) << r2.saida << r2.erros;
    EXPECT_NE(r2.saida.find("2 Novos enviados, 0 já enviados antes"), std::string::npos) << r2.saida;
    EXPECT_EQ(portal.Quantidade(), 3u) << "the key check and two uploads, straight to the portal";
}

// A portal as real portals are, over HTTPS behind the proxy: the agent's connections reach it
// through CONNECT tunnels only, its certificate checked end to end, one full handshake for
// the cycle where sessions are resumed. The reference portal over TLS is a Linux process;
// under Wine the CA is trusted in the mount namespace scripts/test --windows runs the
// executables in.
TEST(ProxyAgenteHttps, CycleThroughATunnelToTheTlsPortal) {
    TAmbienteTeste amb;
#ifndef _WIN32
    TConfiancaTeste confianca;
#endif
    TAgenteTeste agente{amb};
    TProxyTeste proxy;
    TProxyDoUsuario usuario;
    const TParCertificado& bom = CertificadosTeste().bom;
    TPortalProcesso portal("chave-proxy-tls", amb.dir + "/portal", TTlsTeste{bom.certificado, bom.chave, 0});
    amb.Config("WEBSERVICE", "Url", portal.Url());
    amb.Config("WEBSERVICE", "Key", "chave-proxy-tls");
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml");
    for (int i = 1; i <= 3; ++i) GravarArquivo(amb.dir + "/xml/" + std::to_string(i) + ".xml", XmlNota(std::to_string(i)));
#ifdef _WIN32
    usuario.Define(proxy.Endereco());
#else
    agente.env.push_back("https_proxy=http://" + proxy.Endereco());
#endif
    const auto r = agente.UmaVez(120000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("3 Novos enviados, 0 já enviados antes - 0 inválidos, 0 com falhas"), std::string::npos)
        << r.saida;
    EXPECT_EQ(portal.ArquivosRecebidos().size(), 3u);
    EXPECT_EQ(LinhasArquivos(amb.dir + "/local.db").size(), 3u);
    EXPECT_GE(proxy.Tuneis(), 1u);
    EXPECT_EQ(proxy.Pedidos(), 0u);
    for (const auto& t : proxy.Passagens()) EXPECT_EQ(t.destino, "127.0.0.1:" + std::to_string(portal.Porta()));
    // Every TLS connection the portal took came through a tunnel. Wine's Schannel resumes no
    // session, so there each costs a full handshake.
    const THandshakesTeste h = portal.Handshakes();
    EXPECT_EQ(static_cast<size_t>(h.completos + h.retomados), proxy.Tuneis());
#ifdef _WIN32
    if (!SobWine())
#endif
        EXPECT_EQ(h.completos, 1);
}
