// The accountant key and the two database passwords: stored protected by the save, never
// in the log, the printed log view or an error message (whatever fails:
// servidor/SegredosErpTest.cpp); and HTTPS certificates are always checked.
#include <gtest/gtest.h>
#include <httplib.h>
#include <filesystem>
#include "platform/Protecao.h"
#include "portal/uFileUploadXML.h"
#include "settings/CarregaGrava.h"
#include "settings/Perfil.h"
#include "settings/TiposDocumento.h"
#include "support/Ambiente.h"
#include "support/CertificadosTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace fs = std::filesystem;

namespace {
const char* const CHAVE = "chave-secreta-Wm4v8Tq";
const char* const SENHA_LOCAL = "senha-local-secreta-Hy6";
}  // namespace

TEST(Segredos, TheSaveStoresTheKeyOnlyProtectedAndTheAgentUsesIt) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    TCamposConfiguracao campos;
    campos.url = portal.Url();
    campos.chave = std::string("  ") + CHAVE + " ";
    GravaConfiguracao(amb.ini, campos);

    const std::string ini = LerArquivo(amb.ini);
    EXPECT_EQ(ini.find(CHAVE), std::string::npos) << ini;
    const std::string guardada = LerPerfil(amb.ini, "WEBSERVICE", "Key", "");
    EXPECT_TRUE(TextoProtegido(guardada)) << guardada;
    EXPECT_EQ(guardada.rfind(MARCADOR_PROTEGIDO, 0), 0u);
#ifndef _WIN32
    // The per-user protection key is the user's alone.
    bool achou = false;
    for (auto& e : fs::recursive_directory_iterator(amb.dir + "/.config-usuario"))
        if (e.is_regular_file()) {
            achou = true;
            EXPECT_EQ(fs::status(e.path()).permissions() & (fs::perms::group_all | fs::perms::others_all),
                      fs::perms::none)
                << e.path();
        }
    EXPECT_TRUE(achou) << "the protection key lives in the user's config folder";
#endif

    // The agent reads it back and sends the plain key to the portal, and only there.
    auto r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    ASSERT_GE(portal.Quantidade(), 1u);
    EXPECT_EQ(portal.Requisicoes()[0].Parte(CAMPO_FORM_CHAVE)->conteudo, CHAVE);
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE}, {{"saida", r.saida}, {"erros", r.erros}}));
}

// ------------------------------------------------------------------ TLS

// The tests' TLS portal needs OpenSSL, which the Windows build has not: Linux.
#ifndef _WIN32

TEST(Segredos, CertificateThatDoesNotMatchIsATransportFailure) {
    TAmbienteTeste amb;
    // A certificate from a CA the system does not trust (nothing here trusts the test CA).
    const TCertificadosTeste& cert = CertificadosTeste();
    TPortalTeste tls(Tls(cert.bom));
    // The server itself works for a client that trusts its certificate.
    {
        httplib::SSLClient cli("127.0.0.1", tls.Porta());
        cli.set_ca_cert_path(cert.ca.c_str());
        cli.enable_server_certificate_verification(true);
        auto res = cli.Get("/");
        ASSERT_TRUE(res) << "control client";
        EXPECT_EQ(res->status, 200);
    }
    const size_t antes = tls.Quantidade();

    const std::string arquivo = amb.dir + "/n.xml";
    GravarArquivo(arquivo, XmlNota("1"));
    TResultadoChave k = ConferirChave(tls.Url(), CHAVE);
    EXPECT_EQ(k.resultado, 2);
    EXPECT_EQ(k.mensagem.rfind("nao foi possivel falar com o portal: ", 0), 0u) << k.mensagem;
    EXPECT_FALSE(UploadXML(tls.Url() + RotasUpload[0], CHAVE, arquivo));
    EXPECT_FALSE(UploadJSON(tls.Url() + ROTA_STATUS_ERP, std::string("{\"key\":\"") + CHAVE + "\",\"rows\":[{}]}"));
    EXPECT_EQ(tls.Quantidade(), antes) << "no request may reach a server whose certificate fails";
    const std::string log = amb.LogDoDia();
    EXPECT_NE(log.find("Falha HTTP em " + arquivo + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("UploadJSON-mensagem: Falha HTTP: "), std::string::npos) << log;

    // The real agent, whatever its settings file says, does the same.
    TAgenteTeste agente(amb);
    amb.Config("WEBSERVICE", "Url", tls.Url());
    amb.Config("WEBSERVICE", "Key", CHAVE);
    amb.Config("WEBSERVICE", "SSL_VERIFYPEER", "0");
    amb.Config("WEBSERVICE", "Inseguro", "1");
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
    GravarArquivo(amb.dir + "/xml/a/1.xml", XmlNota("1"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    agente.env.push_back("CURLOPT_SSL_VERIFYPEER=0");
    agente.env.push_back("GIT_SSL_NO_VERIFY=1");
    auto r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 1 com falhas"), std::string::npos)
        << r.saida;
    EXPECT_EQ(tls.Quantidade(), antes);
    EXPECT_TRUE(LinhasArquivos(amb.dir + "/local.db").empty());
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE}, {{"saida", r.saida}, {"erros", r.erros}, {"mensagem", k.mensagem}}));
}
#endif
