// Faults around the real agent and the ERP's Firebird server: the portal dies between the
// ERP's batches, the server stops in the middle of a sync. The agent keeps running, the next
// cycle recovers, nothing the portal accepted is forgotten and nothing is recorded that the
// portal did not accept.
// Mounts, signals and a private Firebird server: Linux.
#ifndef _WIN32
#include "../ApoioFalhas.h"

TEST_F(Falhas, PortalDeadMidErpBatches) {
    const std::string pastaPortal = amb.dir + "/portal";
    // Two batches stored, their answers back; the third one waits for an answer that never comes.
    auto portal = std::make_unique<TPortalProcesso>(CHAVE, pastaPortal, 0, 2);
    const int porta = portal->Porta();
    Configura(portal->Url());
    TBancoFbTeste erp("portal-morto");
    CriaEsquemaErp(erp);
    erp.Configura(amb);
    segredos.push_back(erp.servidor.senha);
    InsereNfceEmMassa(erp, 1, 2000, "D");

    auto a = agente.Inicia({"--once"});
    ASSERT_TRUE(Ate([&] { return portal->LinhasDeLote(ROTA_STATUS_ERP, "chave").size() >= 400; }, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    portal->Matar();
    EXPECT_EQ(a->Esperar(120000), 1) << "a sync whose batch failed leaves pending work\n" << a->saida << a->erros;
    saidas += a->saida + a->erros;

    auto cache = ColunaSqlite(banco, "select chave from status_erp");
    auto enviadas = portal->LinhasDeLote(ROTA_STATUS_ERP, "chave");
    const std::set<std::string> cache1(cache.begin(), cache.end()), recebidas1(enviadas.begin(), enviadas.end());
    EXPECT_EQ(cache1.size(), 400u) << "cached the two answered batches, and only those";
    for (auto& k : cache1) EXPECT_TRUE(recebidas1.count(k)) << "cached but never accepted: " << k;
    EXPECT_NE(amb.LogDoDia().find("Falha HTTP: "), std::string::npos);

    portal = std::make_unique<TPortalProcesso>(CHAVE, pastaPortal, porta);
    auto r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    cache = ColunaSqlite(banco, "select chave from status_erp");
    enviadas = portal->LinhasDeLote(ROTA_STATUS_ERP, "chave");
    EXPECT_EQ(cache.size(), 2000u);
    EXPECT_EQ(std::set<std::string>(enviadas.begin(), enviadas.end()), std::set<std::string>(cache.begin(), cache.end()));
    EXPECT_EQ(enviadas.size(), 2000u) << "no row arrives twice";
}

// ------------------------------------------------------------------ the ERP server stops

TEST_F(Falhas, ErpServerStoppedMidSync) {
    TFbPrivado fb;
    TPortalTeste portal;
    Configura(portal.Url());
    auto erp = std::make_unique<TBancoFbTeste>("parado");
    CriaEsquemaErp(*erp);
    erp->Configura(amb);
    segredos.push_back(fb.senha);
    InsereNfceEmMassa(*erp, 1, 1000, "D");
    for (int i = 1; i <= 3; ++i)
        erp->Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO) values (" + std::to_string(i) + ", '" +
                     ChaveTeste(55, i) + "', '4')");
    auto recebidas = [&portal] {
        std::set<std::string> r;
        for (auto& q : portal.Requisicoes())
            if (q.caminho == "/" + std::string(ROTA_STATUS_ERP)) {
                auto j = nlohmann::json::parse(q.corpo);
                for (auto& row : j["rows"]) r.insert(row["chave"].get<std::string>());
            }
        return r;
    };

    // The server dies while the portal takes the first batch. The NFC-e rows were all read
    // before it (no read stays open while the portal is asked): their batches go on; the
    // NF-e read that follows meets the dead server.
    std::atomic<int> lotes{0};
    portal.ResponderCom([&](const TRequisicaoTeste& q) {
        if (q.caminho == "/" + std::string(ROTA_STATUS_ERP) && lotes++ == 0) fb.Matar();
        return TRespostaTeste::Com(200, "{\"msg\":\"100\"}");
    });
    auto r = UmaVez();
    EXPECT_EQ(r.codigo, 1) << "a sync that failed leaves pending work\n" << r.saida << r.erros;
    const std::string log = amb.LogDoDia();
    EXPECT_NE(log.find("TProcessa.ProcessaStatusERP-mensagem: ERRO: "), std::string::npos) << log;
    EXPECT_NE(log.find("TProcessa.ProcessaDescartesERP-mensagem: ERRO: "), std::string::npos) << log;
    EXPECT_EQ(log.find("STATUS DO ERP: "), std::string::npos) << log;
    auto cache = ColunaSqlite(banco, "select chave from status_erp");
    EXPECT_EQ(std::set<std::string>(cache.begin(), cache.end()), recebidas())
        << "the accepted batches are remembered, nothing else";
    EXPECT_EQ(cache.size(), 1000u);

    fb.Reiniciar();
    r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(amb.LogDoDia().find("STATUS DO ERP: 3 situacao(oes) enviada(s), 1003 na varredura."),
              std::string::npos)
        << amb.LogDoDia();
    cache = ColunaSqlite(banco, "select chave from status_erp");
    EXPECT_EQ(std::set<std::string>(cache.begin(), cache.end()), recebidas());
    EXPECT_EQ(cache.size(), 1003u);
    erp.reset();
}
#endif
