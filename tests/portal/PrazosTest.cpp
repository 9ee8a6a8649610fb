// Every request to the portal ends within a bound, whatever the portal does: a portal that
// reads the body a little at a time meets the overall deadline sized from the body, a
// portal that gives no answer at all is given up after a few requests, and the agent's end
// cuts every request at once.
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>
#include "ComumPortal.h"
#include "platform/Interrupcao.h"
#include "portal/ConexoesPortal.h"
#include "portal/RequisicaoHttp.h"
#include "support/RedeTeste.h"

using PrazosPortalTeste = PortalFixture;

namespace {

const std::string ACEITO = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
                           "Connection: close\r\n\r\n{\"msg\":\"100\"}";

// A portal that takes one request and reads its body `bloco` bytes at a time with a pause
// between reads; answers "100" once the whole body is in.
class TLeitorLento {
public:
    TLeitorLento(size_t bloco, int pausaMs) {
        t_ = std::thread([this, bloco, pausaMs] {
            try {
                TParTcp c = escuta_.Aceita(20000);
                std::string cabeca;
                while (cabeca.size() < 4 || cabeca.compare(cabeca.size() - 4, 4, "\r\n\r\n") != 0)
                    cabeca += c.Recebe(1, 10000);
                const size_t i = cabeca.find("Content-Length: ");
                if (i == std::string::npos) return;
                const size_t total = std::stoul(cabeca.substr(i + 16));
                while (lidos < total && !parar) {
                    const size_t n = std::min(bloco, total - lidos);
                    c.Recebe(n, 10000);
                    lidos += n;
                    std::this_thread::sleep_for(std::chrono::milliseconds(pausaMs));
                }
                inteiro = true;
                c.Envia(ACEITO);
                c.EncerraEnvio();
            } catch (const std::exception&) {
                // The client gave up: the connection closed under the read.
            }
        });
    }
    ~TLeitorLento() {
        parar = true;
        t_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(escuta_.Porta()) + "/"; }

    std::atomic<size_t> lidos{0};
    std::atomic<bool> inteiro{false};
    std::atomic<bool> parar{false};

private:
    TEscutaTcp escuta_;
    std::thread t_;
};

}  // namespace

// A portal that reads the body slowly but steadily restarts the response timeout with every
// piece it takes; the request's overall deadline, its two timeouts plus the body's time at
// the slowest rate given for it, still ends it. A body that goes slowly but within that time
// (longer than the response timeout) is not cut.
TEST_F(PrazosPortalTeste, SlowReaderMeetsTheDeadlineSizedFromTheBody) {
#ifdef _WIN32
    // Under Wine a loopback socket carries a large body several times slower than on Linux:
    // the same cases, on longer timeouts.
    DefinirEscalaTimeoutsParaTestes(25);
#else
    DefinirEscalaTimeoutsParaTestes(100);  // response 1200 ms, connection 300 ms
#endif
    const size_t tamanho = 32u * 1024 * 1024;
    const long prazo = EscalaTimeout(static_cast<long>(PrazoTotalMs(UPLOAD_CONEXAO_MS, UPLOAD_RESPOSTA_MS, tamanho)));
    ASSERT_GT(prazo, 5 * EscalaTimeout(UPLOAD_RESPOSTA_MS));
    struct Caso {
        const char* nome;
        size_t bloco;
        int pausaMs;
        bool aceito;
    };
    const Caso casos[] = {
        // 16 KiB every 50 ms: about 100 s for the body, far past its deadline.
        {"lento demais", 16 * 1024, 50, false},
        // 128 KiB every 10 ms: about 3 s, past the response timeout, within the deadline.
        {"lento mas dentro do prazo", 128 * 1024, 10, true},
    };
    const std::string arquivo = amb.Caminho("grande.xml");
    GravarArquivo(arquivo, "<a>" + std::string(tamanho - 8, 'x') + "</a>\n");
    for (const Caso& c : casos) {
        const size_t antes = amb.LogDoDia().size();
        bool ok = false;
        size_t lidos = 0;
        bool inteiro = false;
        {
            TLeitorLento portal(c.bloco, c.pausaMs);
            ok = UploadXML(portal.Url() + "api/docs/nfe/upload", "k", arquivo);
            lidos = portal.lidos;
            inteiro = portal.inteiro;
        }
        const std::string log = amb.LogDoDia().substr(antes);
        EXPECT_EQ(ok, c.aceito) << c.nome << "\n" << log;
        EXPECT_EQ(inteiro, c.aceito) << c.nome << ": " << lidos << " bytes read";
        if (c.aceito) {
            EXPECT_EQ(log, "") << c.nome;
        } else {
            std::string inicio = Linha("ERRO", "UploadXML",
                                       "Falha HTTP em " + arquivo + ": tempo total esgotado: o pedido passou de " +
                                           std::to_string(prazo) + " ms (o limite para " + std::to_string(tamanho) +
                                           " bytes de envio), com ");
            inicio.resize(inicio.size() - 2);  // without its CR LF: the counts follow
            EXPECT_EQ(log.rfind(inicio, 0), 0u) << c.nome << "\n" << log;
            EXPECT_EQ(Contar(log, "\r\n"), 1) << c.nome;
        }
    }
}

// A portal that gives no answer at all (it holds every request, drops the connection, or
// nothing listens) costs three requests of these connections; every later one fails at once
// without being sent, uploads of files and batches alike, with one line that says so. Any
// answer, whatever its status, shows a portal that answers and starts the count again.
TEST_F(PrazosPortalTeste, PortalWithoutAnswerIsGivenUpAfterThreeRequests) {
    DefinirEscalaTimeoutsParaTestes(400);  // response 300 ms
    const TRespostaTeste nunca = TRespostaTeste::Nunca(), fecha = TRespostaTeste::Fechar(),
                         erro500 = TRespostaTeste::Com(500, "erro"), aceita{};
    struct Caso {
        const char* nome;
        std::vector<TRespostaTeste> respostas;  // for the 7 uploads, in order
        bool semServidor;
        size_t chegaram;  // requests that reached the portal, the batch's included
        int aceitos;      // uploads accepted
        int falhasHttp;   // "Falha HTTP" lines
        bool desiste;
    };
    const Caso casos[] = {
        {"nunca responde", {nunca, nunca, nunca, nunca, nunca, nunca, nunca}, false, 3, 0, 3, true},
        {"fecha sem responder", {fecha, fecha, fecha, fecha, fecha, fecha, fecha}, false, 3, 0, 3, true},
        {"ninguem escuta", {}, true, 0, 0, 3, true},
        {"responde 500", {erro500, erro500, erro500, erro500, erro500, erro500, erro500}, false, 8, 0, 0, false},
        {"uma resposta no meio", {nunca, nunca, aceita, nunca, nunca, nunca, aceita}, false, 6, 1, 5, true},
        {"duas falhas e respostas", {nunca, nunca, aceita, nunca, nunca, aceita, aceita}, false, 8, 3, 4, false},
    };
    const std::string arquivo = amb.Caminho("n.xml");
    GravarArquivo(arquivo, "<n/>");
    for (const Caso& c : casos) {
        const size_t antes = amb.LogDoDia().size();
        TPortalTeste p;
        for (const TRespostaTeste& r : c.respostas) p.Enfileirar(r);
        const std::string base =
            c.semServidor ? "http://127.0.0.1:" + std::to_string(TEscutaTcp::PortaSemServidor()) + "/" : p.Url();
        TConexoesPortal conexoes;
        int aceitos = 0;
        for (int i = 0; i < 7; ++i) aceitos += UploadXML(conexoes, base + "api/docs/nfe/upload", "k", arquivo);
        const bool lote = UploadJSON(conexoes, base + "api/docs/status-erp/upload", R"({"key":"k","rows":[]})");
        const std::string log = amb.LogDoDia().substr(antes);
        EXPECT_EQ(aceitos, c.aceitos) << c.nome;
        EXPECT_EQ(conexoes.SemResposta(), c.desiste) << c.nome;
        EXPECT_EQ(p.Quantidade(), c.chegaram) << c.nome << "\n" << log;
        EXPECT_EQ(Contar(log, "Falha HTTP"), c.falhasHttp) << c.nome << "\n" << log;
        EXPECT_EQ(Contar(log, "-ERRO-Class: TConexoesPortal-mensagem: PORTAL SEM RESPOSTA: 3 pedidos seguidos sem "
                              "resposta (o ultimo: "),
                  c.desiste ? 1 : 0)
            << c.nome << "\n" << log;
        if (c.desiste) {
            EXPECT_FALSE(lote) << c.nome;
            EXPECT_EQ(Contar(log, "UploadJSON"), 0) << c.nome << ": a batch not sent adds no line";
        }
        p.Parar();
    }
}

// The agent is ending: a request waiting on a portal that never answers ends at the next
// turn, unanswered and so not accepted, and a request started afterwards is not sent.
TEST_F(PrazosPortalTeste, TheAgentsEndCutsEveryRequestAtOnce) {
    TPortalTeste p;
    p.ResponderPadrao(TRespostaTeste::Nunca());
    const std::string a = amb.Caminho("a.xml"), b = amb.Caminho("b.xml");
    GravarArquivo(a, "<a/>");
    GravarArquivo(b, "<b/>");
    TConexoesPortal conexoes;
    TEnvioXML envio(conexoes, p.Url() + "api/docs/nfe/upload", "k", a);
    // The request goes while this thread waits for its answer; the end is asked meanwhile,
    // as the signal's thread asks it.
    std::thread pedido([&] {
        if (p.EsperarRequisicoes(1, 20000)) PedeInterrupcao();
    });
    const bool aceito = envio.Resultado();
    pedido.join();
    const bool outro = UploadXML(conexoes, p.Url() + "api/docs/nfe/upload", "k", b);
    LimpaInterrupcao();
    EXPECT_FALSE(aceito);
    EXPECT_FALSE(outro);
    EXPECT_EQ(p.Quantidade(), 1u) << "nothing is sent once the agent is ending";
    EXPECT_EQ(amb.LogDoDia(),
              Linha("ERRO", "UploadXML", "Falha HTTP em " + a + ": interrompido: o agente está encerrando"));
    EXPECT_FALSE(conexoes.SemResposta()) << "the end is not the portal's silence";
    p.Parar();
}
