// The status sync against the real Firebird server and the loopback portal.
#include "SyncErpTeste.h"

#include <map>

#include "platform/Regional.h"

using namespace std::chrono_literals;

namespace {

class StatusErp : public SyncErpTeste {
protected:
    std::set<std::string> CacheStatus() const { return Cache("select chave as a, situacao as b from status_erp"); }
    std::set<std::string> ChavesDe(const JsonOrdenado& lote) const {
        std::set<std::string> r;
        for (const auto& l : lote.at("rows")) r.insert(l.at("chave").get<std::string>());
        return r;
    }
    void Nfce(int codigo, const std::string& chave, const std::string& resto, const std::string& valores) {
        banco.Executa("insert into NFCE_MASTER (CODIGO, CHAVE" + resto + ") values (" + std::to_string(codigo) +
                      ", '" + chave + "'" + valores + ")");
    }
};

TEST_F(StatusErp, FourHundredFiftyRowsInThreeBatchesThenOnlyWhatChanged) {
    InsereNfceEmMassa(banco, 1, 450, "D");
    // A key one character short is neither sent nor counted.
    Nfce(9001, ChaveTeste(65, 451).substr(0, 43), ", SITUACAO", ", 'D'");

    proc.ProcessaStatusERP();

    auto lotes = Lotes(ROTA_STATUS);
    ASSERT_EQ(lotes.size(), 3u);
    std::set<std::string> enviadas;
    const size_t tamanhos[] = {200, 200, 50};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<std::string> membros;
        for (auto it = lotes[i].begin(); it != lotes[i].end(); ++it) membros.push_back(it.key());
        EXPECT_EQ(membros, (std::vector<std::string>{"key", "rows"}));
        EXPECT_EQ(lotes[i]["key"], CHAVE_PORTAL_TESTE);
        EXPECT_EQ(lotes[i]["rows"].size(), tamanhos[i]);
        for (const auto& k : ChavesDe(lotes[i])) enviadas.insert(k);
    }
    EXPECT_EQ(enviadas.size(), 450u);
    EXPECT_EQ(enviadas.count(ChaveTeste(65, 451).substr(0, 43)), 0u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS),
              (std::vector<std::string>{"LOTE STATUS ERP ENVIADO: 200 linha(s).", "LOTE STATUS ERP ENVIADO: 200 linha(s).",
                                        "LOTE STATUS ERP ENVIADO: 50 linha(s).",
                                        "STATUS DO ERP: 450 situacao(oes) enviada(s), 450 na varredura."}));
    EXPECT_EQ(CacheStatus().size(), 450u);
    EXPECT_EQ(CacheStatus().count(ChaveTeste(65, 7) + "=D"), 1u);

    // 4 minutes 59 seconds later: fewer than 5 whole minutes, nothing at all happens.
    Avanca(4min + 59s);
    proc.ProcessaStatusERP();
    EXPECT_EQ(portal.Quantidade(), 3u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).size(), 4u);

    // 5 minutes after the start: an unchanged ERP sends nothing and still counts its keys.
    Avanca(1s);
    proc.ProcessaStatusERP();
    EXPECT_EQ(portal.Quantidade(), 3u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 0 situacao(oes) enviada(s), 450 na varredura.");

    // A situation that changes within the watched list is sent again, and only it.
    banco.Executa("update NFCE_MASTER set SITUACAO = 'O' where NUMERO = 7");
    Avanca(5min);
    proc.ProcessaStatusERP();
    auto novas = Linhas(ROTA_STATUS);
    ASSERT_EQ(novas.size(), 451u);
    EXPECT_EQ(novas.back()["chave"], ChaveTeste(65, 7));
    EXPECT_EQ(novas.back()["situacao"], "O");
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 1 situacao(oes) enviada(s), 450 na varredura.");
    EXPECT_EQ(CacheStatus().count(ChaveTeste(65, 7) + "=O"), 1u);
}

TEST_F(StatusErp, RowObjectsOfNfceAndNfeWithAndWithoutOptionalMembers) {
    const std::string a = ChaveTeste(65, 1), b = ChaveTeste(65, 2), c = ChaveTeste(65, 3), g = ChaveTeste(65, 4);
    const std::string d = ChaveTeste(55, 5), e = ChaveTeste(55, 6);
    const std::string cols = ", SITUACAO, DATA_EMISSAO, HORA_EMISSAO, ULTIMO_CSTAT, ULTIMO_XMOTIVO, XERRO";
    Nfce(1, a, cols, ", 'D', '2024-03-05', '08:09:10', 539, 'Rejeição: Duplicidade de NF-e', 'ignorado'");
    // A null date leaves "emissao" out even with a time; null cstat and motives leave theirs out.
    Nfce(2, b, cols, ", 'R', null, '11:00:00', null, null, null");
    // Padded situation; no time; cstat 0; the motive falls back to the text BLOB.
    Nfce(3, c, cols, ", 'O ', '2024-03-06', null, 0, null, '  Erro de transmissão: código 999  '");
    // A blank motive is empty once trimmed, so coalesce does not reach XERRO and no "xmotivo".
    Nfce(4, g, cols, ", 'D', '2024-03-08', '23:59:59', 100, '   ', 'nao usado'");
    banco.Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO, DATA_EMISSAO, HORA_EMISSAO) values "
                  "(1, '" + d + "', '4', '2024-03-07', '10:11:12')");
    banco.Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO, DATA_EMISSAO) values (2, '" + e +
                  "', 'C', '2024-03-07')");

    proc.ProcessaStatusERP();

    auto linhas = Linhas(ROTA_STATUS);
    ASSERT_EQ(linhas.size(), 5u);
    std::map<std::string, JsonOrdenado> porChave;
    for (const auto& l : linhas) porChave[l["chave"].get<std::string>()] = l;
    // NFC-e rows come before NF-e rows.
    EXPECT_EQ(linhas.back()["chave"], d);
    const std::map<std::string, JsonOrdenado> esperado{
        {a, JsonOrdenado::parse(R"({"chave":")" + a + R"(","situacao":"D","emissao":"2024-03-05 08:09:10",)"
                                R"("cstat":539,"xmotivo":"Rejeição: Duplicidade de NF-e"})")},
        {b, JsonOrdenado::parse(R"({"chave":")" + b + R"(","situacao":"R"})")},
        {c, JsonOrdenado::parse(R"({"chave":")" + c + R"(","situacao":"O","emissao":"2024-03-06",)"
                                R"("xmotivo":"Erro de transmissão: código 999"})")},
        {g, JsonOrdenado::parse(R"({"chave":")" + g + R"(","situacao":"D","emissao":"2024-03-08 23:59:59",)"
                                R"("cstat":100})")},
        {d, JsonOrdenado::parse(R"({"chave":")" + d + R"(","situacao":"4","emissao":"2024-03-07 10:11:12"})")},
    };
    EXPECT_EQ(porChave, esperado);
    // The WIN1252 "ç" of the database travels as its UTF-16 escape.
    ASSERT_EQ(Corpos(ROTA_STATUS).size(), 1u);
    EXPECT_NE(Corpos(ROTA_STATUS)[0].find(R"("xmotivo":"Rejei\u00E7\u00E3o: Duplicidade de NF-e")"),
              std::string::npos);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 5 situacao(oes) enviada(s), 5 na varredura.");
    EXPECT_EQ(CacheStatus(), (std::set<std::string>{a + "=D", b + "=R", c + "=O", g + "=D", d + "=4"}));

    // The time is written with the regional time separator.
    TFormatoRegional f = FormatoRegional();
    f.separadorHora = '.';
    DefinirFormatoRegional(f);
    banco.Executa("update NFCE_MASTER set SITUACAO = 'O' where CODIGO = 1");
    Avanca(5min);
    proc.ProcessaStatusERP();
    auto depois = Linhas(ROTA_STATUS);
    ASSERT_EQ(depois.size(), 6u);
    EXPECT_EQ(depois.back()["emissao"], "2024-03-05 08.09.10");
}

TEST_F(StatusErp, DocumentLeavingTheWatchedSituationsIsSentOnceAndLeavesTheCache) {
    const std::string k1 = ChaveTeste(65, 1), k2 = ChaveTeste(65, 2), k3 = ChaveTeste(55, 3),
                      k4 = ChaveTeste(65, 4), k5 = ChaveTeste(65, 5);
    Nfce(1, k1, ", SITUACAO", ", 'D'");
    Nfce(2, k2, ", SITUACAO, DATA_EMISSAO", ", 'O', '2024-02-01'");
    Nfce(4, k4, ", SITUACAO", ", 'D'");
    Nfce(5, k5, ", SITUACAO", ", 'D'");
    banco.Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO) values (3, '" + k3 + "', 'R')");
    proc.ProcessaStatusERP();
    ASSERT_EQ(Linhas(ROTA_STATUS).size(), 5u);

    banco.Executa({"update NFCE_MASTER set SITUACAO = 'C' where CODIGO = 1",   // leaves the list
                   "update NFCE_MASTER set SITUACAO = 'R' where CODIGO = 2",   // changes within it
                   "update NFE_MASTER set SITUACAO = '5' where CODIGO = 3",    // NF-e leaving: L2
                   "delete from NFCE_MASTER where CODIGO = 4",                 // gone from the ERP
                   "update NFCE_MASTER set SITUACAO = ' ' where CODIGO = 5"}); // blank situation
    Avanca(5min);
    proc.ProcessaStatusERP();

    auto linhas = Linhas(ROTA_STATUS);
    ASSERT_EQ(linhas.size(), 8u);
    std::map<std::string, JsonOrdenado> porChave;
    for (size_t i = 5; i < linhas.size(); ++i) porChave[linhas[i]["chave"].get<std::string>()] = linhas[i];
    EXPECT_EQ(linhas[5], JsonOrdenado::parse(R"({"chave":")" + k2 + R"(","situacao":"R","emissao":"2024-02-01"})"));
    EXPECT_EQ(porChave[k1], JsonOrdenado::parse(R"({"chave":")" + k1 + R"(","situacao":"C"})"));
    EXPECT_EQ(porChave[k3], JsonOrdenado::parse(R"({"chave":")" + k3 + R"(","situacao":"5"})"));
    EXPECT_EQ(CacheStatus(), (std::set<std::string>{k2 + "=R", k4 + "=D", k5 + "=D"}));
    const std::string vazia = "SITUACAO vazia na chave " + k5 + " - mantida no estado local para nova tentativa.";
    EXPECT_EQ(Mensagens("ERRO", CL_STATUS), std::vector<std::string>{vazia});
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 3 situacao(oes) enviada(s), 1 na varredura.");

    // Next run: the documents that left are no longer cached, so nothing more is sent; the
    // deleted one and the blank one are looked up again and stay.
    Avanca(5min);
    proc.ProcessaStatusERP();
    EXPECT_EQ(Linhas(ROTA_STATUS).size(), 8u);
    EXPECT_EQ(CacheStatus(), (std::set<std::string>{k2 + "=R", k4 + "=D", k5 + "=D"}));
    EXPECT_EQ(Mensagens("ERRO", CL_STATUS), (std::vector<std::string>{vazia, vazia}));
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 0 situacao(oes) enviada(s), 1 na varredura.");
}

TEST_F(StatusErp, SecondOfThreeBatchesRefusedStopsWithoutSummaryAndNextTimeSendsTheRest) {
    InsereNfceEmMassa(banco, 1, 450, "R");
    portal.Enfileirar(200, R"({"msg":"100"})");
    portal.Enfileirar(200, R"({"msg":"Lote invalido"})");

    proc.ProcessaStatusERP();

    auto lotes = Lotes(ROTA_STATUS);
    ASSERT_EQ(lotes.size(), 2u);  // the run stopped at the refusal: no third batch
    const auto primeiro = ChavesDe(lotes[0]);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS), std::vector<std::string>{"LOTE STATUS ERP ENVIADO: 200 linha(s)."});
    EXPECT_EQ(Mensagens("ERRO", "UploadJSON").size(), 1u);
    std::set<std::string> esperado;
    for (const auto& k : primeiro) esperado.insert(k + "=R");
    EXPECT_EQ(CacheStatus(), esperado);

    Avanca(5min);
    proc.ProcessaStatusERP();
    auto depois = Lotes(ROTA_STATUS);
    ASSERT_EQ(depois.size(), 4u);
    EXPECT_EQ(depois[2]["rows"].size(), 200u);
    EXPECT_EQ(depois[3]["rows"].size(), 50u);
    std::set<std::string> resto = ChavesDe(depois[2]);
    for (const auto& k : ChavesDe(depois[3])) resto.insert(k);
    EXPECT_EQ(resto.size(), 250u);
    for (const auto& k : resto) EXPECT_EQ(primeiro.count(k), 0u) << k;
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 250 situacao(oes) enviada(s), 450 na varredura.");
    EXPECT_EQ(CacheStatus().size(), 450u);
}

TEST_F(StatusErp, LastBatchRefusedStillEndsWithSummary) {
    InsereNfceEmMassa(banco, 1, 3, "D");
    portal.Responder(200, R"({"msg":"101"})");
    proc.ProcessaStatusERP();
    EXPECT_EQ(portal.Quantidade(), 1u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS),
              std::vector<std::string>{"STATUS DO ERP: 0 situacao(oes) enviada(s), 3 na varredura."});
    EXPECT_TRUE(CacheStatus().empty());
}

// No read of the ERP stays open while the portal is asked: every transaction of the sync is
// over (and its attachment gone) before a batch is posted, also when the batches fill up in
// the middle of a read and for the lookups of documents that left.
TEST_F(StatusErp, NoErpReadOpenWhileThePortalReceives) {
    InsereNfceEmMassa(banco, 1, 450, "D");
    for (int i = 1; i <= 3; ++i)
        banco.Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO) values (" + std::to_string(i) + ", '" +
                      ChaveTeste(55, i) + "', '4')");
    std::vector<std::string> vistos;
    portal.ResponderCom([&](const TRequisicaoTeste&) {
        // Transactions and attachments of users other than this check (the server's own
        // garbage collector has some too).
        vistos.push_back(banco.Valor("select count(t.MON$TRANSACTION_ID) || '/' || count(distinct a.MON$ATTACHMENT_ID) "
                                     "from MON$ATTACHMENTS a left join MON$TRANSACTIONS t on t.MON$ATTACHMENT_ID = "
                                     "a.MON$ATTACHMENT_ID where a.MON$ATTACHMENT_ID <> current_connection and "
                                     "a.MON$SYSTEM_FLAG = 0"));
        return TRespostaTeste{};
    });
    proc.ProcessaStatusERP();
    EXPECT_EQ(vistos, std::vector<std::string>(3, "0/0"));
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 453 situacao(oes) enviada(s), 453 na varredura.");

    // The documents leave the watched list: each is looked up on its own and sent in one batch.
    banco.Executa(std::vector<std::string>{"update NFCE_MASTER set SITUACAO = 'C'", "update NFE_MASTER set SITUACAO = '5'"});
    vistos.clear();
    Avanca(5min);
    proc.ProcessaStatusERP();
    EXPECT_EQ(vistos, std::vector<std::string>(3, "0/0"));
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 453 situacao(oes) enviada(s), 0 na varredura.");
    EXPECT_TRUE(CacheStatus().empty());
}

}  // namespace
