#include <chrono>
#include "ComumPortal.h"
#include "platform/Regional.h"
#include "scan/Processa.h"

using ConferirChaveTeste = PortalFixture;

TEST_F(ConferirChaveTeste, OutcomeByStatusAndBody) {
    struct Caso { int status; std::string corpo; int resultado; std::string mensagem; };
    TPortalTeste p;
    const std::string base = p.Url();
    const Caso casos[] = {
        {200, R"({"msg":"100"})", 0, ""},
        {200, "", 0, ""},
        {422, R"({"msg":"arquivo ausente"})", 0, ""},
        {400, "<html>bad</html>", 0, ""},
        {500, "erro interno", 0, ""},
        {403, R"({"msg":"Chave invalida ou revogada"})", 1, "Chave invalida ou revogada"},
        {403, "{\"msg\":\"Chave n\xC3\xA3o encontrada\"}", 1, "Chave n\xC3\xA3o encontrada"},
        {403, R"({"msg":403})", 1, "403"},
        {403, R"({"msg":""})", 1, "o portal recusou a chave (403)."},
        {403, R"({"erro":"x"})", 1, "o portal recusou a chave (403)."},
        {403, "", 1, "o portal recusou a chave (403)."},
        {403, "<html><body>Forbidden</body></html>", 1, "o portal recusou a chave (403)."},
        {404, R"({"msg":"nao achei"})", 2, "a URL do portal parece errada (404 em " + base + ")."},
    };
    for (const auto& c : casos) {
        p.Enfileirar(c.status, c.corpo);
        TResultadoChave r = ConferirChave(base, "chave-123");
        EXPECT_EQ(r.resultado, c.resultado) << c.status << " " << c.corpo;
        EXPECT_EQ(r.mensagem, c.mensagem) << c.status << " " << c.corpo;
    }
    EXPECT_EQ(p.Quantidade(), std::size(casos));
    EXPECT_EQ(amb.LogDoDia(), "");  // the check itself writes nothing
}

TEST_F(ConferirChaveTeste, SendsOnlyTheKeyPartOnTheNfeRoute) {
    TPortalTeste p;
    ConferirChave(p.Url(), "ch\xC3\xA1ve 1");
    auto reqs = p.Requisicoes();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    ConferePost(r, "/api/docs/nfenfce/upload", "multipart/form-data; boundary=" + r.boundary);
    ASSERT_TRUE(r.multipartValido) << r.corpo;
    ASSERT_EQ(r.partes.size(), 1u);
    EXPECT_EQ(r.partes[0].cabecalhos, std::vector<std::string>{"Content-Disposition: form-data; name=\"key\""});
    EXPECT_EQ(r.partes[0].conteudo, "ch\xC3\xA1ve 1");
    EXPECT_EQ(r.corpo, "--" + r.boundary + "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\nch\xC3\xA1ve 1\r\n--" +
                           r.boundary + "--\r\n");
}

TEST_F(ConferirChaveTeste, ClosedPortDoesNotConfirm) {
    TPortalTeste fechado;
    const std::string base = fechado.Url();
    fechado.Parar();  // nobody listens on its port any more
    TResultadoChave r = ConferirChave(base, "k");
    EXPECT_EQ(r.resultado, 2);
    const std::string prefixo = "nao foi possivel falar com o portal: ";
    ASSERT_EQ(r.mensagem.rfind(prefixo, 0), 0u) << r.mensagem;
    EXPECT_NE(r.mensagem.find("onnect"), std::string::npos) << r.mensagem;  // libcurl's own words
}

TEST_F(ConferirChaveTeste, ConnectionClosedWithoutAnswerDoesNotConfirm) {
    TPortalTeste p;
    p.Enfileirar(TRespostaTeste::Fechar());
    TResultadoChave r = ConferirChave(p.Url(), "k");
    EXPECT_EQ(r.resultado, 2);
    EXPECT_EQ(r.mensagem.rfind("nao foi possivel falar com o portal: ", 0), 0u) << r.mensagem;
    EXPECT_EQ(p.Quantidade(), 1u);
}

TEST_F(ConferirChaveTeste, PortalThatNeverAnswersRunsOutTheAnswerTimeout) {
    DefinirEscalaTimeoutsParaTestes(100);  // 30000 ms -> 300 ms
    TPortalTeste p;
    p.ResponderPadrao(TRespostaTeste::Nunca());
    auto inicio = std::chrono::steady_clock::now();
    TResultadoChave r = ConferirChave(p.Url(), "k");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_EQ(r.resultado, 2);
    EXPECT_EQ(r.mensagem, "nao foi possivel falar com o portal: Timeout was reached: Operation timed out after "
                          "300 milliseconds with 0 bytes received");
    EXPECT_GE(ms, 300);
    EXPECT_EQ(p.Quantidade(), 1u);
}

TEST_F(ConferirChaveTeste, SlowAnswerWithinTheTimeoutCounts) {
    DefinirEscalaTimeoutsParaTestes(100);  // 300 ms to answer
    TPortalTeste p;
    TRespostaTeste lenta = TRespostaTeste::Com(403, R"({"msg":"tarde"})");
    lenta.atrasoMs = 100;
    p.Enfileirar(lenta);
    TResultadoChave r = ConferirChave(p.Url(), "k");
    EXPECT_EQ(r.resultado, 1);
    EXPECT_EQ(r.mensagem, "tarde");
}

// The key-check stage: its log line, its log-view lines, and what it tells the cycle.
class EtapaChaveTeste : public PortalFixture {
protected:
    TJanelaGravadora janela;
    TProcessa proc{janela};
};

TEST_F(EtapaChaveTeste, RefusalStopsTheCycleWithFourLinesTheRestGoesOn) {
    struct Caso { int status; std::string corpo, tipo; bool segue; std::vector<std::string> linhas; std::string log; };
    auto recusada = [](const std::string& motivo) {
        return std::vector<std::string>{"15/03/2025 - 08:00:01 - CHAVE INCORRETA - envios suspensos.",
                                        "    " + motivo,
                                        "    Confira o campo \"Chave do Contador\" e clique em Gravar Config.", ""};
    };
    TPortalTeste p;
    const Caso casos[] = {
        {403, R"({"msg":"Chave revogada pelo contador"})", "application/json", false,
         recusada("Chave revogada pelo contador"),
         "CHAVE RECUSADA PELO PORTAL - envios suspensos. Chave revogada pelo contador"},
        {403, "Forbidden", "text/plain", false, recusada("o portal recusou a chave (403)."),
         "CHAVE RECUSADA PELO PORTAL - envios suspensos. o portal recusou a chave (403)."},
        {404, "not found", "text/plain", true, {},
         "Nao consegui conferir a chave (a varredura segue mesmo assim): a URL do portal parece errada (404 em " +
             p.Url() + ")."},
        {422, R"({"msg":"arquivo obrigatorio"})", "application/json", true, {}, ""},  // accepted: nothing written
    };
    EXPECT_EQ(Carimbo(), "15/03/2025 - 08:00:01");
    std::string log;
    for (const auto& c : casos) {
        p.Enfileirar(c.status, c.corpo, c.tipo);
        const size_t antes = janela.Linhas().size();
        EXPECT_EQ(proc.EtapaConferirChave(p.Url(), "segredo-123"), c.segue) << c.corpo;
        const auto linhas = janela.Linhas();
        EXPECT_EQ(std::vector<std::string>(linhas.begin() + static_cast<std::ptrdiff_t>(antes), linhas.end()), c.linhas)
            << c.corpo;
        if (!c.log.empty()) log += Linha("ERRO", "TProcessa.execute", c.log);
        EXPECT_EQ(amb.LogDoDia(), log) << c.corpo;
    }
}

TEST_F(EtapaChaveTeste, CycleStopsBeforeTheScanWhenTheKeyIsRefused) {
    TPortalTeste p;
    p.Responder(403, R"({"msg":"nao"})");
    amb.Config("WEBSERVICE", "Url", p.Url());
    amb.Config("WEBSERVICE", "Key", "  segredo-do-contador  ");
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir);
    proc.Execute();

    auto reqs = p.Requisicoes();
    ASSERT_EQ(reqs.size(), 1u);  // the key check, and no upload after it
    ASSERT_EQ(reqs[0].partes.size(), 1u);
    EXPECT_EQ(reqs[0].partes[0].conteudo, "segredo-do-contador");
    EXPECT_EQ(janela.Linhas().size(), 4u);
    std::string log = amb.LogDoDia();
    EXPECT_EQ(log, Linha("ERRO", "TProcessa.execute", "CHAVE RECUSADA PELO PORTAL - envios suspensos. nao"));
    EXPECT_EQ(log.find("VARREDURA INICIADA."), std::string::npos);
    EXPECT_EQ(log.find("segredo"), std::string::npos);
}
