// Plain http:// to a portal on another computer still works, and every cycle says, once,
// that the key and the documents travel unprotected; http:// to this computer stays quiet.
// "Another computer" is a name the test's own hosts file (bind-mounted in its private mount
// namespace) sends to loopback: nothing leaves the machine. Mounts are Linux's.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <string>
#include "support/Ambiente.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace {
const char* const AVISO =
    ") - a chave do contador e os documentos viajam pela rede sem protecao. Use o endereco https:// do portal.";
}

TEST(PlainHttp, SentAndWarnedOncePerCycleOnlyOffThisComputer) {
    struct Caso {
        const char* host;
        int avisos;  // per cycle
    };
    for (const Caso& c : {Caso{"portal.exemplo", 1}, Caso{"127.0.0.1", 0}, Caso{"localhost", 0}}) {
        SCOPED_TRACE(c.host);
        TAmbienteTeste amb;
        GravarArquivo(amb.dir + "/hosts", "127.0.0.1 localhost\n127.0.0.1 portal.exemplo\n");
        TSobreposicao hosts(amb.dir + "/hosts", "/etc/hosts");
        TAgenteTeste agente(amb);
        TPortalTeste portal;
        const std::string url = portal.UrlCom(c.host);
        amb.Config("WEBSERVICE", "Url", url);
        amb.Config("WEBSERVICE", "Key", "chave-k9");
        amb.Config("BANCO", "DRIVERID", "SQLite");
        amb.Config("BANCO", "DATABASE", "local.db");
        GravarArquivo(amb.dir + "/xml/a/1.xml", XmlNota("1"));
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
        for (int ciclo = 1; ciclo <= 2; ++ciclo) {
            auto r = agente.UmaVez(60000);
            EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
            const std::string log = amb.LogDoDia();
            EXPECT_EQ(Contar(log, "ERRO-Class: TProcessa.execute-mensagem: AVISO: PORTAL EM HTTP SEM CRIPTOGRAFIA (" +
                                      url + AVISO),
                      c.avisos * ciclo)
                << log;
            EXPECT_EQ(Contar(log, "SEM CRIPTOGRAFIA"), c.avisos * ciclo) << log;
        }
        EXPECT_EQ(LinhasArquivos(amb.dir + "/local.db").size(), 1u);
        // The key check and the file, then the second cycle's key check.
        ASSERT_EQ(portal.Quantidade(), 3u);
        EXPECT_EQ(portal.Requisicoes()[1].Parte("file")->conteudo, XmlNota("1"));
        EXPECT_EQ(portal.Requisicoes()[0].Cabecalho("Host"), std::string(c.host) + ":" + std::to_string(portal.Porta()));
    }
}
#endif
