// The NFS-e and discards syncs against the real Firebird server and the loopback portal.
#include "SyncErpTeste.h"

#include "platform/Regional.h"

using namespace std::chrono_literals;

namespace {

class NfseErp : public SyncErpTeste {
protected:
    std::set<std::string> CacheNfse() const { return Cache("select cod as a, situacao as b from nfse_erp"); }
    void Nfse(int codigo, int empresa, const std::string& valores) {
        banco.Executa("insert into NFSE_MASTER (CODIGO, FKEMPRESA, NUMERO_NFSE, SERIE_RPS, CODIGO_VERIFICACAO, "
                      "PROTOCOLO, SITUACAO, DATA_EMISSAO, VALOR_SERVICOS, CHAVE_NACIONAL) values (" +
                      std::to_string(codigo) + ", " + std::to_string(empresa) + ", " + valores + ")");
    }
};

TEST_F(NfseErp, IdentityByProtocolOrCodeAndSituationsTwoAndThree) {
    banco.Executa("insert into EMPRESA values (1, 'Padaria Conceição', '12.345.678/0001-90')");
    // Cached under its verification code, "protocolo" still travels as an empty string.
    Nfse(1, 1, "'123', 'A1', 'ABC-123', null, '2', '2024-04-01', 150, 'NFSE-1'");
    // Cached under its protocol; no company row, no date, no amount.
    Nfse(2, 99, "' 0042 ', 'B', 'XYZ', ' 998877 ', '3', null, null, null");
    Nfse(3, 1, "'3', 'C', 'Q1', null, '1', '2024-04-02', 10, 'N3'");   // situation 1: never sent
    Nfse(4, 1, "'4', 'C', null, 'P4', '2', '2024-04-02', 10, 'N4'");   // no code: not selected
    Nfse(5, 1, "'5', 'C', '   ', '', '2', '2024-04-02', 10, 'N5'");    // empty identity

    proc.ProcessaNfseERP();

    auto linhas = Linhas(ROTA_NFSE);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], JsonOrdenado::parse(
        R"({"cod_verificacao":"ABC-123","protocolo":"","situacao":"2","cnpj_prestador":"12.345.678/0001-90",)"
        R"("numero":"123","serie":"A1","chave":"NFSE-1","emissao":"2024-04-01","valor":150.0})"));
    EXPECT_EQ(linhas[1], JsonOrdenado::parse(
        R"({"cod_verificacao":"XYZ","protocolo":"998877","situacao":"3","cnpj_prestador":"",)"
        R"("numero":"0042","serie":"B","chave":"","valor":0.0})"));
    const std::string corpo = Corpos(ROTA_NFSE).at(0);
    EXPECT_NE(corpo.find(R"("valor":150.0})"), std::string::npos) << corpo;
    EXPECT_NE(corpo.find(R"("valor":0.0})"), std::string::npos) << corpo;
    EXPECT_EQ(CacheNfse(), (std::set<std::string>{"ABC-123=2", "998877=3"}));
    EXPECT_EQ(Mensagens("INFO", CL_NFSE),
              (std::vector<std::string>{"LOTE NFSE ERP ENVIADO: 2 linha(s).", "NFS-e DO ERP: 2 situacao(oes) enviada(s)."}));

    // Within 5 minutes nothing; after, an unchanged ERP sends nothing.
    Avanca(2min);
    proc.ProcessaNfseERP();
    Avanca(3min);
    proc.ProcessaNfseERP();
    EXPECT_EQ(portal.Quantidade(), 1u);
    EXPECT_EQ(Mensagens("INFO", CL_NFSE).back(), "NFS-e DO ERP: 0 situacao(oes) enviada(s).") << amb.LogDoDia();
    EXPECT_EQ(Mensagens("INFO", CL_NFSE).size(), 3u);

    // 3 -> 2 is sent again; a protocol filled in gives a new identity and the old row stays.
    banco.Executa({"update NFSE_MASTER set SITUACAO = '2' where CODIGO = 2",
                   "update NFSE_MASTER set PROTOCOLO = '555' where CODIGO = 1",
                   "update NFSE_MASTER set SITUACAO = '3' where CODIGO = 3"});
    Avanca(5min);
    proc.ProcessaNfseERP();
    auto depois = Linhas(ROTA_NFSE);
    ASSERT_EQ(depois.size(), 5u);
    EXPECT_EQ(depois[2]["protocolo"], "555");
    EXPECT_EQ(depois[3]["situacao"], "2");
    EXPECT_EQ(depois[4]["cod_verificacao"], "Q1");
    EXPECT_EQ(CacheNfse(), (std::set<std::string>{"ABC-123=2", "555=2", "998877=2", "Q1=3"}));
    EXPECT_EQ(Mensagens("INFO", CL_NFSE).back(), "NFS-e DO ERP: 3 situacao(oes) enviada(s).");
}

class DescartesErp : public SyncErpTeste {
protected:
    std::set<std::string> CacheDescartes() const {
        return Cache("select identidade as a, assinatura as b from descartes_erp");
    }
};

TEST_F(DescartesErp, IdentitySignatureAndResendWhenTheTotalChanges) {
    const std::string k55 = ChaveTeste(55, 123), k65 = ChaveTeste(65, 77);
    banco.Executa({
        "insert into EMPRESA values (1, 'Padaria Conceição', ' 12.345.678/0001-90 ')",
        "insert into NFE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, DATA_EMISSAO, TOTAL) values "
        "(1, 1, '" + k55 + "', 123, 1, '5', '2024-03-15', 10)",
        // No company row, no date, no total.
        "insert into NFCE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO) values "
        "(1, 99, '" + k65 + "', 77, 2, 'I')",
        "insert into NFE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, TOTAL) values "
        "(2, 1, '" + ChaveTeste(55, 9) + "', 9, 1, '4', 1)",
    });

    proc.ProcessaDescartesERP();

    auto linhas = Linhas(ROTA_DESCARTES);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], JsonOrdenado::parse(
        R"({"model":55,"situacao":"5","cnpj_cpf":"12.345.678/0001-90","number":"123","series":"1",)"
        R"("key":")" + k55 + R"(","emissao":"2024-03-15","valor":10.0})"));
    EXPECT_EQ(linhas[1], JsonOrdenado::parse(
        R"({"model":65,"situacao":"I","cnpj_cpf":"","number":"77","series":"2","key":")" + k65 +
        R"(","valor":0.0})"));
    EXPECT_EQ(CacheDescartes(), (std::set<std::string>{"12345678000190|55|1|123|202403=5|10,00", "|65|2|77|=I|0,00"}));
    EXPECT_EQ(Mensagens("INFO", CL_DESCARTES),
              (std::vector<std::string>{"LOTE DE DESCARTES ENVIADO: 2 linha(s).",
                                        "DESCARTES DO ERP: 2 enviado(s), 2 na varredura."}));

    Avanca(5min);
    proc.ProcessaDescartesERP();
    EXPECT_EQ(portal.Quantidade(), 1u);
    EXPECT_EQ(Mensagens("INFO", CL_DESCARTES).back(), "DESCARTES DO ERP: 0 enviado(s), 2 na varredura.");

    banco.Executa("update NFE_MASTER set TOTAL = 12.5 where CODIGO = 1");
    Avanca(5min);
    proc.ProcessaDescartesERP();
    auto depois = Linhas(ROTA_DESCARTES);
    ASSERT_EQ(depois.size(), 3u);
    EXPECT_EQ(depois[2]["valor"], 12.5);
    EXPECT_NE(Corpos(ROTA_DESCARTES).back().find(R"("valor":12.5})"), std::string::npos);
    EXPECT_EQ(CacheDescartes(), (std::set<std::string>{"12345678000190|55|1|123|202403=5|12,50", "|65|2|77|=I|0,00"}));
    EXPECT_EQ(Mensagens("INFO", CL_DESCARTES).back(), "DESCARTES DO ERP: 1 enviado(s), 2 na varredura.");

    // The signature carries the regional decimal separator: changing it resends every discard once.
    TFormatoRegional f = FormatoRegional();
    f.separadorDecimal = '.';
    DefinirFormatoRegional(f);
    Avanca(5min);
    proc.ProcessaDescartesERP();
    EXPECT_EQ(Linhas(ROTA_DESCARTES).size(), 5u);
    EXPECT_EQ(CacheDescartes(), (std::set<std::string>{"12345678000190|55|1|123|202403=5|12.50", "|65|2|77|=I|0.00"}));
}

TEST_F(DescartesErp, SeriesWithEqualsSignDoesNotConfuseTheCache) {
    // An awkward value: the identity holds "=", which must not split the cache entry (a
    // "key=value" text cut at its first "=" would cache it under "1" and resend it forever).
    banco.Executa("insert into EMPRESA values (1, 'Loja', '1=2')");
    banco.Executa("insert into NFE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, DATA_EMISSAO, TOTAL) "
                  "values (1, 1, '" + ChaveTeste(55, 1) + "', 1, 1, '5', '2024-01-02', 3.456)");
    proc.ProcessaDescartesERP();
    Avanca(5min);
    proc.ProcessaDescartesERP();
    EXPECT_EQ(portal.Quantidade(), 1u);  // the second run finds it cached
    EXPECT_EQ(CacheDescartes(), std::set<std::string>{"1=2|55|1|1|202401=5|3,46"});
}

}  // namespace
