// The real agent against the reference portal over HTTPS, on both systems: with a certificate
// the system trusts, a cycle sends and records every file, and batches go out, over TLS 1.2
// and 1.3, for one full handshake; with a certificate for another name, an expired one or one
// from an unknown authority, or a portal that speaks only TLS 1.1, nothing reaches the portal and
// nothing is recorded as sent.
//
// The CA is the tests' own, trusted only inside a private mount namespace: on Linux the test
// process's (TConfiancaTeste), under Wine the one scripts/test --windows runs the executables
// in, with the same bind mount on /etc/ssl/certs, which Wine's crypt32 reads.
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include "portal/JsonWriter.h"
#include "portal/uFileUploadXML.h"
#include "support/Ambiente.h"
#include "support/CertificadosTeste.h"
#include "support/Falhas.h"
#include "support/SistemaTeste.h"

namespace {

const char* const CHAVE = "chave-tls-Qm3";

struct TCenario {
    TAmbienteTeste amb;
#ifndef _WIN32
    TConfiancaTeste confianca;
#endif
    TAgenteTeste agente{amb};
    std::unique_ptr<TPortalProcesso> portal;

    explicit TCenario(const TTlsTeste& tls, const std::string& host = "127.0.0.1") {
        portal = std::make_unique<TPortalProcesso>(CHAVE, amb.dir + "/portal", tls);
        amb.Config("WEBSERVICE", "Url", portal->UrlCom(host));
        amb.Config("WEBSERVICE", "Key", CHAVE);
        amb.Config("BANCO", "DRIVERID", "SQLite");
        amb.Config("BANCO", "DATABASE", "local.db");
        for (int i = 1; i <= 3; ++i) GravarArquivo(amb.dir + "/xml/a/" + std::to_string(i) + ".xml", XmlNota(std::to_string(i)));
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    }
};

}  // namespace

TEST(HttpsProcess, AgentSendsRecordsAndBatchesArriveOverTls) {
    struct Caso {
        int versao;
        const char* host;
    };
    // Under Wine 8 libcurl's Schannel offers TLS 1.2 at most (it asks Windows for 1.3 only
    // from build 20348 on, which Wine does not claim): the second row lets the server choose.
#ifdef _WIN32
    const int segunda = SobWine() ? 0 : 13;
#else
    const int segunda = 13;
#endif
    for (const Caso& c : {Caso{12, "127.0.0.1"}, Caso{segunda, "localhost"}}) {
        SCOPED_TRACE(std::to_string(c.versao) + " " + c.host);
        TCenario s(Tls(CertificadosTeste().bom, c.versao), c.host);
        auto r = s.agente.UmaVez(90000);
        EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
        EXPECT_NE(r.saida.find("3 Novos enviados, 0 já enviados antes - 0 inválidos, 0 com falhas"), std::string::npos)
            << r.saida;
        EXPECT_EQ(s.portal->ArquivosRecebidos().size(), 3u);
        EXPECT_EQ(LinhasArquivos(s.amb.dir + "/local.db").size(), 3u);
        // The key check and three uploads, on connections that resume one session. Wine's
        // Schannel resumes none: there each connection costs its full handshake.
        const THandshakesTeste h = s.portal->Handshakes();
#ifdef _WIN32
        if (SobWine()) {
            EXPECT_EQ(h.retomados, 0) << "if Wine resumes sessions now, this test can ask for one handshake";
            EXPECT_GE(h.completos, 1);
        } else
#endif
            EXPECT_EQ(h.completos, 1) << LerArquivo(s.amb.dir + "/portal/tls.json");
        EXPECT_EQ(s.amb.LogDoDia().find("ERRO"), std::string::npos) << s.amb.LogDoDia();

        // A batch, as the ERP syncs send it, through this process's own HTTP code.
        EXPECT_TRUE(UploadJSON(s.portal->UrlCom(c.host) + ROTA_STATUS_ERP,
                               EnvelopeLote(CHAVE, {"{\"chave\":\"35250101\",\"situacao\":\"100\"}"})));
        EXPECT_EQ(s.portal->LinhasDeLote(ROTA_STATUS_ERP, "situacao"), std::vector<std::string>{"100"});
    }
}

TEST(HttpsProcess, CertificateThatFailsNothingArrivesNothingRecorded) {
    struct Caso {
        const char* nome;
        const TParCertificado& par;
        const char* motivo;  // in the HTTP layer's words: OpenSSL's on Linux, the system check's on Windows
        int versao = 0;      // the only TLS version the portal speaks; 0 for 1.2 or 1.3
    };
    const TCertificadosTeste& cert = CertificadosTeste();
    const Caso casos[] = {
#ifdef _WIN32
        {"outro nome", cert.outroNome, "emitido para outro nome, nao para 127.0.0.1"},
        {"vencido", cert.vencido, "vencido ou ainda nao valido"},
        {"autoridade desconhecida", cert.estranho, "emitido por uma autoridade em que o sistema nao confia"},
        // A good certificate behind TLS 1.1, which Windows' TLS still speaks when asked to.
        {"so TLS 1.1", cert.bom, "schannel: next InitializeSecurityContext failed: ", 11},
#else
        {"outro nome", cert.outroNome, "no alternative certificate subject name matches target host name '127.0.0.1'"},
        {"vencido", cert.vencido, "certificate has expired"},
        {"autoridade desconhecida", cert.estranho, "unable to get local issuer certificate"},
        {"so TLS 1.1", cert.bom, "tlsv1 alert protocol version", 11},
#endif
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
#ifdef _WIN32
        // From Windows 10 1809 on libcurl names the versions Schannel must leave out, in the
        // credentials' TLS parameters; Wine 8 ignores those and offers 1.1 all the same. The old
        // path (Windows 7 SP1 to 10 1803), which lists the versions to offer, Wine follows.
        if (c.versao == 11 && SobWine() && CompilacaoWindows() >= 17763) {
            std::cout << "[   NOTA   ] " << c.nome << ": fora sob o Wine a partir da compilacao 17763\n";
            continue;
        }
#endif
        TCenario s(Tls(c.par, c.versao));
        auto r = s.agente.UmaVez(90000);
        EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
        EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 3 com falhas"), std::string::npos)
            << r.saida;
        EXPECT_EQ(s.portal->Recebidos(), 0u);
        EXPECT_TRUE(s.portal->ArquivosRecebidos().empty());
        EXPECT_TRUE(LinhasArquivos(s.amb.dir + "/local.db").empty());
        const std::string log = s.amb.LogDoDia();
        EXPECT_NE(log.find("Nao consegui conferir a chave (a varredura segue mesmo assim): nao foi possivel falar com "
                           "o portal: "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Falha HTTP em " + s.amb.dir + "/xml/a/1.xml: "), std::string::npos) << log;
        EXPECT_GE(Contar(log, c.motivo), 4) << log;  // the key check and each of the three files

        EXPECT_FALSE(UploadJSON(s.portal->Url() + ROTA_STATUS_ERP, EnvelopeLote(CHAVE, {"{}"})));
        EXPECT_EQ(s.portal->Recebidos(), 0u);
    }
}
