// Faults around the real agent: the portal dies, the store refuses, the disk fills, the agent
// itself is killed (the ERP server's faults: servidor/FalhasErpTest.cpp). For each, the agent
// keeps running, the next cycle recovers, nothing the portal accepted is forgotten and nothing
// is recorded that the portal did not accept; and no secret leaks on the way.
// Mounts and signals: Linux.
#ifndef _WIN32
#include "ApoioFalhas.h"

// ------------------------------------------------------------------ the portal dies

TEST_F(Falhas, PortalDeadMidUploadAndTheAgentGoesOnAndRecovers) {
    // Both portal processes get this folder, so the files stored before the kill still count when
    // the second one lists what it received.
    const std::string pastaPortal = amb.dir + "/portal";
    // After 60 files the next uploads go out and wait for answers that never come.
    auto portal = std::make_unique<TPortalProcesso>(CHAVE, pastaPortal, 0, 60);
    // The agent's settings keep this address, so the restarted portal has to take the same port or
    // the next cycle could not reach it.
    const int porta = portal->Porta();
    Configura(portal->Url());
    Notas(0, 300);

    auto a = agente.Inicia({"--headless"});
    ASSERT_TRUE(Ate([&] { return portal->Recebidos() >= 60; }, 60000)) << "the cycle should be uploading";
    // The pause gives the next uploads time to leave and sit unanswered, so the kill falls on
    // requests in flight and not between two of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    portal->Matar();
    // With the portal gone, the cycle still has to reach its closing line by itself, failing the
    // remaining notes within the 90 seconds.
    ASSERT_TRUE(a->EsperarSaida("Varredura concluída:", 90000)) << a->saida << a->erros;
    EXPECT_TRUE(a->Vivo()) << "the agent keeps running after the portal died";
    a->Sinal(SIGTERM);
    EXPECT_EQ(a->Esperar(30000), 0);
    saidas += a->saida + a->erros;

    const TPares gravadas = LinhasArquivos(banco);
    const auto recebidos1 = portal->ArquivosRecebidos();
    EXPECT_EQ(gravadas.size(), 60u) << "recorded every file the portal answered, and only those";
    EXPECT_TRUE(Contido(gravadas, SemRepeticao(recebidos1))) << "recorded only what the portal stored";
    EXPECT_NE(amb.LogDoDia().find("Falha HTTP em "), std::string::npos);

    // The portal comes back on the same address: the next cycle sends the rest.
    portal = std::make_unique<TPortalProcesso>(CHAVE, pastaPortal, porta);
    auto r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    // With 300 notes and 60 recorded, the line to find is "240 Novos enviados, 60 já enviados
    // antes - 0 inválidos, 0 com falhas".
    EXPECT_NE(r.saida.find(std::to_string(notas.size() - gravadas.size()) + " Novos enviados, " +
                           std::to_string(gravadas.size()) + " já enviados antes - 0 inválidos, 0 com falhas"),
              std::string::npos)
        << r.saida;
    EXPECT_EQ(LinhasArquivos(banco), Todas());
    const auto recebidos = portal->ArquivosRecebidos();
    EXPECT_EQ(SemRepeticao(recebidos), Todas());
    // The uploads in flight when the portal died were never stored: nothing arrives twice.
    EXPECT_EQ(recebidos.size(), notas.size());
}

// ------------------------------------------------------------------ the store refuses

TEST_F(Falhas, PortalAcceptsButTheLocalStoreCannotWrite) {
    struct Caso {
        const char* nome;
        bool noMeio;  // the store breaks while the portal takes the first new file
        // Each fault is paired with its undoing. Both take the disk as an argument because the
        // table is built before any disk is mounted.
        std::function<void(TTmpfs&)> estraga, conserta;
    };
    const Caso casos[] = {
        {"somente leitura antes da varredura", false, [](TTmpfs& t) { t.SomenteLeitura(true); },
         [](TTmpfs& t) { t.SomenteLeitura(false); }},
        {"disco cheio durante o envio", true, [](TTmpfs& t) { t.Encher(); }, [](TTmpfs& t) { t.Esvaziar(); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The pointer difference gives the case's index, hence banco-0 and banco-1. It works only
        // while c is a reference into casos; a copy would have an unrelated address.
        TTmpfs disco(amb.dir + "/banco-" + std::to_string(&c - casos), 512 * 1024);
        banco = disco.Pasta() + "/local.db";
        TPortalTeste portal;
        Configura(portal.Url(), banco);
        // The cases share one fixture, so the folder and the expected list are emptied together;
        // otherwise the second case would start with the five notes of the first.
        fs::remove_all(amb.dir + "/xml/a");
        notas.clear();
        Notas(0, 2);
        // This good cycle records two notes first, so the fault meets a store already in use and
        // old rows are at stake as well as new ones.
        ASSERT_EQ(UmaVez().codigo, 0);
        Notas(2, 5);
        std::atomic<int> novos{0};
        if (c.noMeio)
            portal.ResponderCom([&](const TRequisicaoTeste& q) {
                // Requests without a file part do not advance the counter. The post-increment lets
                // only the first new upload trigger the fault, and the portal still answers that
                // upload with success.
                if (q.Parte(CAMPO_FORM_ARQUIVO) && novos++ == 0) c.estraga(disco);
                return TRespostaTeste::Com(200, "{\"msg\":\"100\"}");
            });
        else
            c.estraga(disco);
        auto r = UmaVez();
        // Either exit code will do here. What matters is that the agent ends by itself, since
        // death by a signal would show as 128 plus the signal number.
        EXPECT_TRUE(r.codigo == 0 || r.codigo == 1) << r.saida << r.erros;
        // The disk is repaired before the test reads the store, so that its own read does not run
        // into the fault.
        c.conserta(disco);
        portal.ResponderCom({});
        const TPares gravadas = LinhasArquivos(banco);
        // The check goes one way only: the portal may hold files the store failed to record, but
        // never the reverse.
        EXPECT_TRUE(Contido(gravadas, Recebidos(portal))) << "recorded only what the portal accepted";
        const size_t depoisDaFalha = RecebidosComRepeticao(portal);

        // Back to normal: what was not recorded is sent again and recorded; then nothing moves.
        r = UmaVez();
        EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
        EXPECT_EQ(LinhasArquivos(banco), Todas());
        EXPECT_EQ(Recebidos(portal), Todas());
        // Only notes 2, 3 and 4 can lack a record, so each may go once more: after 5 arrivals, 8
        // is the most allowed.
        EXPECT_LE(RecebidosComRepeticao(portal), depoisDaFalha + 3u);
        const size_t total = RecebidosComRepeticao(portal);
        r = UmaVez();
        EXPECT_NE(r.saida.find("0 Novos enviados, 5 já enviados antes"), std::string::npos) << r.saida;
        EXPECT_EQ(RecebidosComRepeticao(portal), total);
        std::printf("[ medida ] %s: %zu envios no total para 5 arquivos\n", c.nome, total);
    }
}

TEST_F(Falhas, LocalStoreLockedByAnotherProcess) {
    TPortalTeste portal;
    Configura(portal.Url());
    Notas(0, 1);

    // Another process holds the store with an exclusive transaction.
    int pronto[2];
    ASSERT_EQ(::pipe(pronto), 0);
    // The lock has to belong to a separate process, as it would in real use. The pipe lets the
    // child report when it holds it.
    pid_t trava = ::fork();
    ASSERT_GE(trava, 0);
    if (trava == 0) {
        sqlite3* h = nullptr;
        sqlite3_open(banco.c_str(), &h);
        // The agent has not run yet, so the table is created before the transaction opens. The
        // inserted row is never committed: killing the child discards it, and the later comparison
        // with Todas() depends on that.
        int rc = sqlite3_exec(h, "create table if not exists arquivos (path text, hash text); "
                              "begin exclusive; insert into arquivos (path, hash) values ('x', 'y');", nullptr,
                              nullptr, nullptr);
        char ok = rc == SQLITE_OK ? '1' : '0';
        (void)!::write(pronto[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    // This read blocks until the child has tried to take the lock. Without it the agent could
    // reach the store first and the test would prove nothing.
    ASSERT_EQ(::read(pronto[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    auto r = UmaVez();
    ::kill(trava, SIGKILL);
    ::waitpid(trava, nullptr, 0);
    EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 1 com falhas"), std::string::npos)
        << r.saida;
    EXPECT_NE(amb.LogDoDia().find("locked"), std::string::npos) << amb.LogDoDia();
    EXPECT_EQ(RecebidosComRepeticao(portal), 0u) << "a file that cannot be looked up is not sent";

    r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("1 Novos enviados, 0 já enviados antes - 0 inválidos, 0 com falhas"), std::string::npos) << r.saida;
    EXPECT_EQ(LinhasArquivos(banco), Todas());
    EXPECT_EQ(Recebidos(portal), Todas());
}

// ------------------------------------------------------------------ the log cannot be written

TEST_F(Falhas, UnwritableOrFullLogFolderDoesNotStopTheUploads) {
    TPortalTeste portal;
    Configura(portal.Url());
    TTmpfs log(amb.dir + "/LOG", 256 * 1024);

    log.SomenteLeitura(true);
    Notas(0, 2);
    auto r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("2 Novos enviados, 0 já enviados antes"), std::string::npos) << r.saida;
    // Finding no log text shows that the read-only mount really stopped the log, so the two
    // uploads did succeed without one.
    EXPECT_EQ(TodosOsLogs(amb.dir).find("mensagem"), std::string::npos);

    log.SomenteLeitura(false);
    log.Encher();
    Notas(2, 3);
    r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("1 Novos enviados, 2 já enviados antes"), std::string::npos) << r.saida;

    log.Esvaziar();
    r = UmaVez();
    EXPECT_EQ(r.codigo, 0);
    EXPECT_NE(amb.LogDoDia().find("VARREDURA CONCLUIDA: 0 enviado(s), 3 ja enviado(s) antes"), std::string::npos)
        << "the log works again once there is room";
    EXPECT_EQ(LinhasArquivos(banco), Todas());
    EXPECT_EQ(Recebidos(portal), Todas());
}

TEST_F(Falhas, SettingsSaveOnAFullDisk) {
    TTmpfs disco(amb.dir + "/cfg", 64 * 1024);
    const std::string real = disco.Pasta() + "/vendrill.ini";
    GravarArquivo(real, "[WEBSERVICE]\r\nUrl=https://portal.exemplo.com.br/\r\nKey=chave-antiga\r\n");
    // The settings path is a link onto the small disk, so the save has to write through it to meet
    // the full disk, while the error must still name the path the caller gave.
    fs::create_symlink(real, amb.ini);
    const std::string antes = LerArquivo(real);
    disco.Encher();

    TCamposConfiguracao campos;
    CarregaConfiguracao(amb.ini, campos);
    campos.chave = CHAVE;
    campos.Pasta("nfenfce_upload_xml_1") = amb.dir + "/xml/a";
    try {
        GravaConfiguracao(amb.ini, campos);
        // Reached only if the save did not throw.
        ADD_FAILURE() << "a save on a full disk must fail";
    } catch (const EErro& e) {
        saidas += e.what();
        EXPECT_NE(std::string(e.what()).find(amb.ini), std::string::npos) << e.what();
    }
    EXPECT_EQ(LerArquivo(real), antes) << "the file on disk is the old one, whole";
    // Besides the settings and the filler that takes up the space, nothing may remain, so a
    // temporary file abandoned by the failed save would be caught here.
    for (auto& e : fs::directory_iterator(disco.Pasta()))
        EXPECT_TRUE(e.path().filename() == "vendrill.ini" || e.path().filename() == ".enchimento")
            << "left behind: " << e.path();

    disco.Esvaziar();
    GravaConfiguracao(amb.ini, campos);
    // A fresh object makes sure the key compared below came from the file and not from memory.
    TCamposConfiguracao relido;
    CarregaConfiguracao(amb.ini, relido);
    EXPECT_EQ(relido.chave, CHAVE);
    EXPECT_EQ(LerArquivo(real).find(CHAVE), std::string::npos) << "the key is stored protected";
}

// ------------------------------------------------------------------ the agent is killed

TEST_F(Falhas, AgentKilledWithSigkillMidCycleRestartsWithoutLoss) {
    TPortalTeste portal;
    Configura(portal.Url());
    Notas(0, 400);
    auto a = agente.Inicia({"--once"});
    ASSERT_TRUE(portal.EsperarRequisicoes(120, 60000));
    a->Sinal(SIGKILL);
    // A process ended by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    EXPECT_EQ(a->Esperar(10000), 128 + SIGKILL);
    saidas += a->saida + a->erros;
    const TPares gravadas = LinhasArquivos(banco);
    EXPECT_TRUE(Contido(gravadas, Recebidos(portal)));
    // Guards the test itself: if all 400 notes were already recorded, the kill came too late to
    // interrupt anything.
    EXPECT_LT(gravadas.size(), notas.size());

    // Started again: the guard is free, the store is whole, the rest goes.
    auto r = UmaVez();
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_EQ(ColunaSqlite(banco, "pragma integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(LinhasArquivos(banco), Todas());
    EXPECT_EQ(Recebidos(portal), Todas());
    // An upload the portal stored but the agent had not yet recorded when killed is sent again, so
    // the surplus is bounded by how many run at once.
    EXPECT_LE(RecebidosComRepeticao(portal), notas.size() + static_cast<size_t>(UPLOADS_SIMULTANEOS_PADRAO))
        << "at most the uploads in flight go twice";
}
#endif
