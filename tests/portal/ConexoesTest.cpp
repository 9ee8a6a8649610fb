// The worker's connections: requests share them, a portal that closes connections still
// gets every request, several uploads run at once and are read in the caller's order, and
// a base URL holding what a URL cannot still reaches the portal.
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include "ComumPortal.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "portal/RequisicaoHttp.h"
#include "support/RedeTeste.h"

using ConexoesPortalTeste = PortalFixture;

namespace {

// One request as it arrives on `c`: its head, then as many body bytes as it announces.
std::string LeRequisicao(TParTcp& c, size_t& corpo) {
    std::string cabeca;
    while (cabeca.size() < 4 || cabeca.compare(cabeca.size() - 4, 4, "\r\n\r\n") != 0) cabeca += c.Recebe(1, 10000);
    const size_t i = cabeca.find("Content-Length: ");
    if (i == std::string::npos) throw std::runtime_error("pedido sem Content-Length: " + cabeca);
    corpo = std::stoul(cabeca.substr(i + 16));
    return cabeca;
}

const std::string ACEITO = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n\r\n{\"msg\":\"100\"}";

std::set<int> PortasCliente(const TPortalTeste& p) {
    std::set<int> r;
    for (const auto& q : p.Requisicoes()) r.insert(q.portaCliente);
    return r;
}

}  // namespace

// The settings accept a blank after the host; libcurl refuses such a URL, so nothing was
// ever sent. On the wire the blank is percent-encoded, and so is every byte a URL cannot
// hold; what is already a valid URL stays as typed.
TEST_F(ConexoesPortalTeste, BaseUrlWithABlankArrivesEncodedAtThePortal) {
    struct Caso { std::string sufixo, alvo; };
    const Caso casos[] = {
        {"a b/", "/a%20b/"},
        {"portal de notas/cliente 1/", "/portal%20de%20notas/cliente%201/"},
        {"p%C3%A7o/", "/p%C3%A7o/"},                  // an escape already there stays
        {"pa\xC3\xA7o/", "/pa%C3%A7o/"},              // bytes outside ASCII
        {"x\ty/", "/x%09y/"},                         // control characters
        {"a+b/~c_d.e-f/", "/a+b/~c_d.e-f/"},          // nothing to do
    };
    TPortalTeste p;
    std::string arquivo = amb.Caminho("n.xml");
    GravarArquivo(arquivo, "<n/>");
    for (const auto& c : casos) {
        const std::string base = p.Url() + c.sufixo;
        p.Limpar();
        EXPECT_EQ(ConferirChave(base, "k").resultado, 0) << c.sufixo;
        EXPECT_TRUE(UploadXML(base + "api/docs/cte/upload", "k", arquivo)) << c.sufixo;
        EXPECT_TRUE(UploadJSON(base + "api/docs/status-erp/upload", EnvelopeLote("k", {"{}"}))) << c.sufixo;
        auto reqs = p.Requisicoes();
        ASSERT_EQ(reqs.size(), 3u) << c.sufixo;
        EXPECT_EQ(reqs[0].caminho, c.alvo + "api/docs/nfenfce/upload");
        EXPECT_EQ(reqs[1].caminho, c.alvo + "api/docs/cte/upload");
        EXPECT_EQ(reqs[2].caminho, c.alvo + "api/docs/status-erp/upload");
        ASSERT_NE(reqs[1].Parte(CAMPO_FORM_ARQUIVO), nullptr);
        EXPECT_EQ(reqs[1].Parte(CAMPO_FORM_ARQUIVO)->conteudo, "<n/>");
    }
    EXPECT_EQ(amb.LogDoDia(), "");

    // Messages name the URL as it was typed.
    p.Enfileirar(404, "{}");
    EXPECT_EQ(ConferirChave(p.Url() + "a b/", "k").mensagem,
              "a URL do portal parece errada (404 em " + p.Url() + "a b/).");
}

TEST_F(ConexoesPortalTeste, TheWorkersRequestsUseOneConnection) {
    TConexoesTeste manter;
    manter.respostasPorConexao = 1000;
    TPortalTeste p(manter);
    std::vector<std::string> arquivos;
    for (int i = 0; i < 12; ++i) {
        arquivos.push_back(amb.Caminho("n" + std::to_string(i) + ".xml"));
        GravarArquivo(arquivos.back(), DocumentoTeste("nota-" + std::to_string(i)));
    }

    {
        TConexoesPortal conexoes;
        EXPECT_EQ(ConferirChave(conexoes, p.Url(), "k").resultado, 0);
        for (const auto& a : arquivos) EXPECT_TRUE(UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", a));
        EXPECT_TRUE(UploadJSON(conexoes, p.Url() + "api/docs/nfse-erp/upload", EnvelopeLote("k", {"{}"})));
    }
    EXPECT_EQ(p.Quantidade(), 14u);
    EXPECT_EQ(p.Conexoes(), 1u);
    EXPECT_EQ(PortasCliente(p).size(), 1u);

    // Without shared connections each call opens its own, and closes it.
    p.Limpar();
    for (const auto& a : arquivos) EXPECT_TRUE(UploadXML(p.Url() + "api/docs/nfe/upload", "k", a));
    EXPECT_EQ(p.Conexoes(), arquivos.size());
    EXPECT_EQ(amb.LogDoDia(), "");
}

// A portal may close a connection after any answer, saying so or not; the next request
// then goes on a new connection and nothing is lost or logged.
TEST_F(ConexoesPortalTeste, PortalThatClosesConnectionsGetsEverything) {
    struct Caso {
        const char* nome;
        TConexoesTeste conexoes;
        int pausaMs;         // between requests: long enough for an idle close to happen first
        size_t esperadas;    // connections the portal accepts; 0: depends on timing
    };
    const Caso casos[] = {
        {"fecha apos cada resposta, avisando", {1, 1}, 0, 10},
        {"fecha a cada duas respostas", {2, 1}, 0, 5},
        {"fecha ociosa sem aviso, antes do pedido seguinte", {1000, 0}, 60, 0},
        {"fecha ociosa sem aviso, ao mesmo tempo que o pedido seguinte", {1000, 0}, 0, 0},
    };
    std::string arquivo = amb.Caminho("n.xml");
    GravarArquivo(arquivo, DocumentoTeste("nota"));
    for (const auto& c : casos) {
        TPortalTeste p(c.conexoes);
        TConexoesPortal conexoes;
        for (int i = 0; i < 10; ++i) {
            if (c.pausaMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pausaMs));
            EXPECT_TRUE(UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", arquivo)) << c.nome << " " << i;
        }
        EXPECT_EQ(p.Quantidade(), 10u) << c.nome;
        if (c.esperadas) {
            EXPECT_EQ(p.Conexoes(), c.esperadas) << c.nome;
        }
        for (const auto& q : p.Requisicoes()) {
            ASSERT_NE(q.Parte(CAMPO_FORM_ARQUIVO), nullptr) << c.nome;
            EXPECT_EQ(q.Parte(CAMPO_FORM_ARQUIVO)->conteudo, DocumentoTeste("nota")) << c.nome;
        }
    }
    EXPECT_EQ(amb.LogDoDia(), "");
}

// A kept connection reset by the portal while the next upload's body is still going: that
// upload never reached the portal whole, and goes once more on a new connection, whole.
TEST_F(ConexoesPortalTeste, ResetWhileTheBodyGoesSendsItAgainOnANewConnection) {
    const std::string pequeno = amb.Caminho("p.xml"), grande = amb.Caminho("g.xml");
    GravarArquivo(pequeno, DocumentoTeste("nota"));
    GravarArquivo(grande, std::string(32u << 20, 'x'));
    TEscutaTcp srv;
    size_t recebidoNaNova = 0, anunciadoNaNova = 1;
    std::string erroServidor;
    std::thread portal([&] {
        try {
            TParTcp primeira = srv.Aceita(10000);
            size_t n = 0;
            LeRequisicao(primeira, n);
            primeira.Recebe(n, 10000);
            primeira.Envia(ACEITO);
            LeRequisicao(primeira, n);  // the next request's head, and not a byte of its body
            primeira.Reseta();
            TParTcp nova = srv.Aceita(10000);
            LeRequisicao(nova, anunciadoNaNova);
            recebidoNaNova = nova.Recebe(anunciadoNaNova, 30000).size();
            nova.Envia(ACEITO);
        } catch (const std::exception& e) {
            erroServidor = e.what();
        }
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(srv.Porta()) + "/api/docs/nfe/upload";
    TConexoesPortal conexoes;
    EXPECT_TRUE(UploadXML(conexoes, url, "k", pequeno));
    EXPECT_TRUE(UploadXML(conexoes, url, "k", grande));
    portal.join();
    EXPECT_EQ(erroServidor, "");
    EXPECT_EQ(recebidoNaNova, anunciadoNaNova);
    EXPECT_GT(anunciadoNaNova, 32u << 20);
    EXPECT_EQ(amb.LogDoDia(), "");
}

// Uploads under way together: the portal holds the first answer until all four requests
// have arrived, which only happens when they really travel at once; each answer is read,
// and logged, when the caller asks for it, in the caller's order.
TEST_F(ConexoesPortalTeste, SimultaneousUploadsReadInTheCallersOrder) {
    TPortalTeste p;
    std::atomic<bool> todosJuntos{false};
    p.ResponderCom([&](const TRequisicaoTeste& q) {
        const std::string nome = q.Parte(CAMPO_FORM_ARQUIVO) ? q.Parte(CAMPO_FORM_ARQUIVO)->nomeArquivo : "";
        if (nome.find("n0.xml") != std::string::npos) {
            todosJuntos = p.EsperarRequisicoes(4, 10000);
            return TRespostaTeste{};
        }
        if (nome.find("n1.xml") != std::string::npos) return TRespostaTeste::Com(200, R"({"msg":"duplicado"})");
        if (nome.find("n2.xml") != std::string::npos) return TRespostaTeste::Com(502, "Bad Gateway");
        return TRespostaTeste{};
    });
    std::vector<std::string> arquivos;
    for (int i = 0; i < 4; ++i) {
        arquivos.push_back(amb.Caminho("n" + std::to_string(i) + ".xml"));
        GravarArquivo(arquivos.back(), DocumentoTeste("nota-" + std::to_string(i)));
    }
    TConexoesPortal conexoes;
    std::vector<std::unique_ptr<TEnvioXML>> envios;
    for (const auto& a : arquivos)
        envios.push_back(std::make_unique<TEnvioXML>(conexoes, p.Url() + "api/docs/nfe/upload", "k", a));
    EXPECT_EQ(conexoes.EmAndamento(), 4u);

    // The refusals end first; nothing is logged until the caller reads them.
    while (!envios[1]->Terminado() || !envios[2]->Terminado()) conexoes.AguardaAlguma();
    EXPECT_EQ(amb.LogDoDia(), "");

    const std::vector<bool> aceitos = {envios[0]->Resultado(), envios[1]->Resultado(), envios[2]->Resultado(),
                                       envios[3]->Resultado()};
    EXPECT_TRUE(todosJuntos);
    EXPECT_EQ(aceitos, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(conexoes.EmAndamento(), 0u);
    EXPECT_EQ(amb.LogDoDia(),
              Linha("ERRO", "UploadXML", "RECUSADO em " + arquivos[1] + R"( -> {"msg":"duplicado"})") +
                  Linha("ERRO", "UploadXML", "RESPOSTA NAO E JSON em " + arquivos[2] + " -> Bad Gateway"));
}

// Each upload under way keeps its own response timeout: the one the portal never answers
// fails alone, with the words of a single upload.
TEST_F(ConexoesPortalTeste, AnswerTimeCountsForEachUpload) {
    DefinirEscalaTimeoutsParaTestes(400);  // 120000 ms -> 300 ms
    TPortalTeste p;
    p.ResponderCom([](const TRequisicaoTeste& q) {
        const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO);
        return f && f->nomeArquivo.find("lento.xml") != std::string::npos ? TRespostaTeste::Nunca() : TRespostaTeste{};
    });
    const std::string lento = amb.Caminho("lento.xml"), a = amb.Caminho("a.xml"), b = amb.Caminho("b.xml");
    for (const auto& f : {lento, a, b}) GravarArquivo(f, "<n/>");
    TConexoesPortal conexoes;
    TEnvioXML e1(conexoes, p.Url() + "api/docs/nfe/upload", "k", lento);
    TEnvioXML e2(conexoes, p.Url() + "api/docs/nfe/upload", "k", a);
    TEnvioXML e3(conexoes, p.Url() + "api/docs/nfe/upload", "k", b);
    EXPECT_TRUE(e2.Resultado());
    EXPECT_TRUE(e3.Resultado());
    EXPECT_FALSE(e1.Resultado());
    EXPECT_EQ(amb.LogDoDia(), Linha("ERRO", "UploadXML",
                                    "Falha HTTP em " + lento +
                                        ": Timeout was reached: Operation timed out after 300 "
                                        "milliseconds with 0 bytes received"));
    // The connections go on serving after a request was cut.
    EXPECT_TRUE(UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", a));
}

// Answers are capped together: the answers held, until their uploads are read and released,
// count against the answers that come after them; once released, an answer fits again.
TEST_F(ConexoesPortalTeste, AnswersHeldTogetherHaveACeiling) {
    // Answers of the largest size one may have, as many as the cap holds together.
    const std::string inicio = R"({"msg":")", fim = R"("})";
    const std::string grande = inicio + std::string(MAX_CORPO_RESPOSTA - inicio.size() - fim.size(), 'x') + fim;
    const size_t cabem = MAX_CORPOS_RESPOSTAS / MAX_CORPO_RESPOSTA;
    TPortalTeste p;
    p.Responder(200, grande);
    const std::string a = amb.Caminho("a.xml"), b = amb.Caminho("b.xml");
    GravarArquivo(a, "<a/>");
    GravarArquivo(b, "<b/>");
    TConexoesPortal conexoes;
    {
        std::vector<std::unique_ptr<TEnvioXML>> retidos;
        for (size_t i = 0; i < cabem; ++i) {
            retidos.push_back(std::make_unique<TEnvioXML>(conexoes, p.Url() + "api/docs/nfe/upload", "k", a));
            while (!retidos.back()->Terminado()) conexoes.AguardaAlguma();
        }
        EXPECT_FALSE(UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", b));  // one answer more
        for (auto& e : retidos) EXPECT_FALSE(e->Resultado());
    }
    const std::string log = amb.LogDoDia();
    EXPECT_EQ(log.find(Linha("ERRO", "UploadXML", "Falha HTTP em " + b + ": Failure writing output to destination")),
              0u) << log.substr(0, 300);
    EXPECT_EQ(Contar(log, "RECUSADO em " + a + " -> "), static_cast<int>(cabem)) << log.substr(0, 300);
    // Released: the same answer is read whole again (and refused for its "msg").
    EXPECT_FALSE(UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", b));
    EXPECT_EQ(Contar(amb.LogDoDia(), "RECUSADO em " + b + " -> "), 1);
}
