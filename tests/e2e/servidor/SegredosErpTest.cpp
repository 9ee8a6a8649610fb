// The accountant key and the two database passwords never show in the log, the printed log
// view or an error message, whatever fails at once: the portal, and an ERP server that
// refuses the login.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "platform/Protecao.h"
#include "portal/uFileUploadXML.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace {
const char* const CHAVE = "chave-secreta-Wm4v8Tq";
const char* const SENHA_LOCAL = "senha-local-secreta-Hy6";
const char* const SENHA_ERP = "senha-erp-secreta-Jd2";
}  // namespace

// Every way a cycle can fail at once, the portal echoing the key back in its refusals:
// the key and both passwords stay out of everything the agent writes or prints.
TEST(Segredos, NothingLeaksWhenEverythingFails) {
    struct Caso {
        const char* nome;
        std::function<TRespostaTeste(const TRequisicaoTeste&)> portal;
    };
    const std::string eco = std::string("{\"msg\":\"chave ") + CHAVE + " desconhecida\"}";
    const Caso casos[] = {
        {"chave recusada com eco", [&](const TRequisicaoTeste&) { return TRespostaTeste::Com(403, eco); }},
        {"envios recusados com eco",
         [&](const TRequisicaoTeste& q) {
             return q.Parte(CAMPO_FORM_ARQUIVO) || q.caminho.find("-erp/") != std::string::npos
                        ? TRespostaTeste::Com(200, eco)
                        : TRespostaTeste::Com(200, "{\"msg\":\"100\"}");
         }},
        {"respostas que nao sao JSON com eco",
         [&](const TRequisicaoTeste& q) {
             return q.Parte(CAMPO_FORM_ARQUIVO) ? TRespostaTeste::Com(500, std::string("<html>") + CHAVE + "</html>", "text/html")
                                    : TRespostaTeste::Com(200, "{\"sem\":\"" + std::string(CHAVE) + "\"}");
         }},
        {"portal fora do ar", [](const TRequisicaoTeste&) { return TRespostaTeste::Fechar(); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        TAgenteTeste agente(amb);
        TPortalTeste portal;
        portal.ResponderCom(c.portal);
        amb.Config("WEBSERVICE", "Url", portal.Url());
        amb.Config("WEBSERVICE", "Key", ProtegerTexto(CHAVE));
        amb.Config("BANCO", "DRIVERID", "SQLite");
        amb.Config("BANCO", "DATABASE", "local.db");
        amb.Config("BANCO", "USER", "usuario");
        amb.Config("BANCO", "PASSWORD", SENHA_LOCAL);
        // An ERP that refuses the login: the password must not show in its error.
        amb.Config("BANCO_ERP", "SERVER", "127.0.0.1");
        amb.Config("BANCO_ERP", "PORT", ServidorFbTeste().porta);
        amb.Config("BANCO_ERP", "DATABASE", amb.dir + "/nao-existe.fdb");
        amb.Config("BANCO_ERP", "PASSWORD", SENHA_ERP);
        GravarArquivo(amb.dir + "/xml/a/1.xml", XmlNota("1"));
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
        auto r = agente.UmaVez(90000);
        EXPECT_NE(r.codigo, -1) << "ended";
        EXPECT_LT(r.codigo, 3) << r.saida << r.erros;
        EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE, SENHA_LOCAL, SENHA_ERP}, {{"saida", r.saida}, {"erros", r.erros}}));
        EXPECT_FALSE(TodosOsLogs(amb.dir).empty()) << "the failures were logged";
    }
}
