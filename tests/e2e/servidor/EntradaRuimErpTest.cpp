// Bad input from the ERP: rows made of nulls. The agent must neither crash nor stop its syncs,
// and remembers the nulls like any value.
// A private Firebird server and the agent as a process: Linux.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"
#include "../ApoioEntradaRuim.h"

// ------------------------------------------------------------------ ERP rows of nulls

TEST(EntradaRuimProcesso, ErpRowsOfOnlyNullsDoNotBreakTheSyncs) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    ConfiguraAgente(amb, portal.Url());
    TBancoFbTeste erp("nulos");
    CriaEsquemaErp(erp);
    erp.Configura(amb);
    const std::string chave65 = ChaveTeste(65, 7);
    erp.Executa({
        // Every column but the primary key null, in every table.
        "insert into EMPRESA (CODIGO) values (1)",
        "insert into NFE_MASTER (CODIGO) values (1)",
        "insert into NFCE_MASTER (CODIGO) values (1)",
        "insert into NFSE_MASTER (CODIGO) values (1)",
        // Null but for what selects the row.
        "insert into NFCE_MASTER (CODIGO, SITUACAO) values (2, 'D')",
        "insert into NFCE_MASTER (CODIGO, CHAVE, SITUACAO) values (3, '" + chave65 + "', 'D')",
        "insert into NFE_MASTER (CODIGO, SITUACAO) values (2, '5')",
        "insert into NFCE_MASTER (CODIGO, SITUACAO) values (4, 'I')",
        "insert into NFSE_MASTER (CODIGO, CODIGO_VERIFICACAO, SITUACAO) values (2, 'VER-1', '2')",
        "insert into NFSE_MASTER (CODIGO, CODIGO_VERIFICACAO) values (3, 'VER-2')",
    });
    auto r = agente.UmaVez(90000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(log.find("ERRO: "), std::string::npos) << log;
    EXPECT_NE(log.find("STATUS DO ERP: 1 situacao(oes) enviada(s), 1 na varredura."), std::string::npos) << log;

    std::map<std::string, std::string> lotes;  // path -> body
    for (auto& q : portal.Requisicoes())
        if (q.caminho.find("-erp/") != std::string::npos) lotes[q.caminho] += q.corpo;
    const std::string k = std::string("{\"key\":\"") + CHAVE + "\",\"rows\":[";
    EXPECT_EQ(lotes["/api/docs/status-erp/upload"], k + "{\"chave\":\"" + chave65 + "\",\"situacao\":\"D\"}]}");
    EXPECT_EQ(lotes["/api/docs/nfse-erp/upload"].substr(0, k.size()), k);
    EXPECT_NE(lotes["/api/docs/nfse-erp/upload"].find("\"protocolo\":\"\""), std::string::npos)
        << lotes["/api/docs/nfse-erp/upload"];
    EXPECT_NE(lotes["/api/docs/nfse-erp/upload"].find("\"valor\":0.0"), std::string::npos);
    const std::string& d = lotes["/api/docs/descartes-erp/upload"];
    EXPECT_NE(d.find("\"cnpj_cpf\":\"\""), std::string::npos) << d;
    EXPECT_EQ(d.find("emissao"), std::string::npos) << d;
    EXPECT_EQ(ColunaSqlite(amb.dir + "/local.db", "select identidade from descartes_erp order by 1"),
              (std::vector<std::string>{"|55|||", "|65|||"}));

    // The next start sends nothing new: the nulls were remembered like any value.
    const size_t antes = portal.Quantidade();
    auto r2 = agente.UmaVez(90000);
    EXPECT_EQ(r2.codigo, 0) << r2.saida << r2.erros;
    EXPECT_EQ(portal.Quantidade(), antes + 1) << "only the key check";
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE, SENHA_LOCAL, erp.servidor.senha},
                            {{"saida", r.saida + r2.saida}, {"erros", r.erros + r2.erros}}));
}
#endif
