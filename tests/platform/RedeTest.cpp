#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "platform/Aleatorio.h"
#include "platform/Sha.h"
#include "platform/Tcp.h"
#include "support/RedeTeste.h"

namespace {

using TFalha = TConexaoTcp::TFalha;

// Waits that only bound a test that went wrong: a healthy run never comes near them. A
// connect gets the most, since Windows itself retries a refused connect for a while.
constexpr int CONECTA_MS = 20000;
constexpr int ESPERA_MS = 20000;
// The short deadline of the silent peer.
constexpr int PRAZO_CURTO_MS = 200;

std::string Local(uint16_t porta) { return "127.0.0.1:" + std::to_string(porta); }

// The error `acao` raised, or nothing.
std::optional<EErroTcp> ErroDe(const std::function<void()>& acao) {
    try {
        acao();
    } catch (const EErroTcp& e) {
        return e;
    }
    return std::nullopt;
}

// Exactly `n` bytes from the connection, as many calls as it takes.
std::string RecebeTudo(TConexaoTcp& c, size_t n) {
    std::string r(n, '\0');
    for (size_t feito = 0; feito < n;) feito += c.Recebe(r.data() + feito, n - feito, ESPERA_MS);
    return r;
}

// Bytes that are neither text nor a repeated pattern, NULs included.
std::string Bytes(size_t n) {
    std::string r(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : r) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return r;
}

std::string Hex(const THashSha256& h) {
    static const char* digitos = "0123456789abcdef";
    std::string r;
    for (uint8_t b : h) {
        r += digitos[b >> 4];
        r += digitos[b & 15];
    }
    return r;
}

}  // namespace

// A request goes out whole and the answer comes back whole, whether it fits in one segment
// or is far larger than what the system buffers (the sender then waits for the peer to read).
TEST(RedeTcp, RequestAndAnswer) {
    struct {
        const char* nome;
        size_t tamanho;
    } casos[] = {{"curto", 9}, {"maior que os buffers", 16u << 20}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TEscutaTcp escuta;
        TConexaoTcp c = TConexaoTcp::Conecta("127.0.0.1", escuta.Porta(), CONECTA_MS);
        ASSERT_TRUE(c.Aberta());
        TParTcp par = escuta.Aceita(ESPERA_MS);
        const std::string pedido = Bytes(caso.tamanho);
        std::string chegou;
        // The server reads it all, then answers with the same bytes reversed.
        std::thread servidor([&] {
            try {
                chegou = par.Recebe(pedido.size(), ESPERA_MS);
                par.Envia(std::string(chegou.rbegin(), chegou.rend()));
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
        std::string resposta;
        try {
            c.Envia(pedido.data(), pedido.size(), ESPERA_MS);
            resposta = RecebeTudo(c, pedido.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        servidor.join();
        EXPECT_TRUE(chegou == pedido);
        EXPECT_TRUE(resposta == std::string(pedido.rbegin(), pedido.rend()));
    }
}

// The kind says what the caller may do about it; the text names the server and the fault,
// alike on both systems.
TEST(RedeTcp, FailedConnectionSaysWhy) {
    const uint16_t semServidor = TEscutaTcp::PortaSemServidor();
    struct {
        std::string host;
        uint16_t porta;
        TFalha falha;
        std::string texto;
    } casos[] = {
        {"127.0.0.1", semServidor, TFalha::Recusada, Local(semServidor) + ": conexão recusada"},
        // A name with an IPv6 and an IPv4 address: both are tried, and both refuse.
        {"localhost", semServidor, TFalha::Recusada, "localhost:" + std::to_string(semServidor) + ": conexão recusada"},
        {"::1", semServidor, TFalha::Recusada, "[::1]:" + std::to_string(semServidor) + ": conexão recusada"},
        {"nao-existe.invalid", 3050, TFalha::HostDesconhecido, "nao-existe.invalid:3050: host desconhecido"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.host);
        const auto erro = ErroDe([&] { TConexaoTcp::Conecta(caso.host, caso.porta, CONECTA_MS); });
        ASSERT_TRUE(erro.has_value());
        EXPECT_EQ(erro->Falha(), caso.falha);
        EXPECT_EQ(erro->Mensagem(), caso.texto);
    }
}

// A server that takes the connection and then neither answers nor reads costs the deadline
// and no more, and the connection is still there for what comes later.
TEST(RedeTcp, SilentServerRunsOutTheTimeout) {
    struct {
        const char* nome;
        std::function<void(TConexaoTcp&)> acao;
        std::string texto;
    } casos[] = {
        {"recebe",
         [](TConexaoTcp& c) {
             char b[16];
             c.Recebe(b, sizeof b, PRAZO_CURTO_MS);
         },
         ": tempo esgotado: o servidor não respondeu em 200 ms"},
        // More than the buffers of both ends hold, to a peer that reads nothing.
        {"envia",
         [](TConexaoTcp& c) {
             const std::string muito(64u << 20, 'x');
             c.Envia(muito.data(), muito.size(), PRAZO_CURTO_MS);
         },
         ": tempo esgotado ao enviar"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TEscutaTcp escuta;
        TConexaoTcp c = TConexaoTcp::Conecta("127.0.0.1", escuta.Porta(), CONECTA_MS);
        TParTcp par = escuta.Aceita(ESPERA_MS);
        const auto erro = ErroDe([&] { caso.acao(c); });
        ASSERT_TRUE(erro.has_value());
        EXPECT_EQ(erro->Falha(), TFalha::TempoEsgotado);
        EXPECT_EQ(erro->Mensagem(), Local(escuta.Porta()) + caso.texto);
        EXPECT_TRUE(c.Aberta());
    }
    // After a receive that timed out, a late answer is still read.
    TEscutaTcp escuta;
    TConexaoTcp c = TConexaoTcp::Conecta("127.0.0.1", escuta.Porta(), CONECTA_MS);
    TParTcp par = escuta.Aceita(ESPERA_MS);
    char b[8];
    EXPECT_TRUE(ErroDe([&] { c.Recebe(b, sizeof b, PRAZO_CURTO_MS); }).has_value());
    par.Envia("tarde");
    EXPECT_EQ(RecebeTudo(c, 5), "tarde");
}

// A server that ends the connection, closing it or resetting it: what it sent before an
// ordinary close is still read, and then every receive and send says the connection ended.
TEST(RedeTcp, ServerThatClosesTheConnection) {
    struct {
        const char* nome;
        bool reseta;
        std::string antes;
    } casos[] = {{"fecha", false, "ultimas palavras"}, {"fecha calado", false, ""}, {"reseta", true, ""}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TEscutaTcp escuta;
        TConexaoTcp c = TConexaoTcp::Conecta("127.0.0.1", escuta.Porta(), CONECTA_MS);
        TParTcp par = escuta.Aceita(ESPERA_MS);
        if (!caso.antes.empty()) par.Envia(caso.antes);
        if (caso.reseta) par.Reseta();
        else par.Fecha();
        EXPECT_EQ(RecebeTudo(c, caso.antes.size()), caso.antes);
        char b[16];
        auto erro = ErroDe([&] { c.Recebe(b, sizeof b, ESPERA_MS); });
        ASSERT_TRUE(erro.has_value());
        EXPECT_EQ(erro->Falha(), TFalha::Encerrada);
        EXPECT_EQ(erro->Mensagem(), Local(escuta.Porta()) + ": conexão encerrada pelo servidor");
        // The system may take the first bytes sent to a closed peer; the peer's reset makes
        // a later send fail.
        erro.reset();
        const std::string bloco(1024, 'y');
        for (int i = 0; i < 500 && !erro; ++i) {
            erro = ErroDe([&] { c.Envia(bloco.data(), bloco.size(), ESPERA_MS); });
            if (!erro) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(erro.has_value());
        EXPECT_EQ(erro->Falha(), TFalha::Encerrada);
        EXPECT_EQ(erro->Mensagem(), Local(escuta.Porta()) + ": conexão encerrada pelo servidor");
    }
}

// The connection has one owner: a moved-from or closed one holds no socket, and using it
// says so instead of touching a socket number that may by then be someone else's.
TEST(RedeTcp, MovedOrClosedConnectionDoesNotUseTheSocket) {
    TEscutaTcp escuta;
    TConexaoTcp a = TConexaoTcp::Conecta("127.0.0.1", escuta.Porta(), CONECTA_MS);
    TParTcp par = escuta.Aceita(ESPERA_MS);
    TConexaoTcp b = std::move(a);
    EXPECT_FALSE(a.Aberta());
    ASSERT_TRUE(b.Aberta());
    b.Envia("ok", 2, ESPERA_MS);
    EXPECT_EQ(par.Recebe(2, ESPERA_MS), "ok");
    b.Fecha();
    EXPECT_FALSE(b.Aberta());
    char c;
    for (TConexaoTcp* conexao : {&a, &b}) {
        const auto erro = ErroDe([&] { conexao->Recebe(&c, 1, ESPERA_MS); });
        ASSERT_TRUE(erro.has_value());
        EXPECT_EQ(erro->Falha(), TFalha::Encerrada);
    }
}

// The published test vectors, fed whole and in pieces that do not fall on the algorithm's
// 64-byte blocks.
TEST(Sha256, KnownVectorsWholeAndInPieces) {
    struct {
        const char* nome;
        std::string mensagem;
        size_t pedaco;
        const char* hash;
    } casos[] = {
        {"vazia", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"um milhão de a", std::string(1000000, 'a'), 997,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TSha256 inteiro;
        inteiro.Atualiza(caso.mensagem.data(), caso.mensagem.size());
        EXPECT_EQ(Hex(inteiro.Final()), caso.hash);
        TSha256 pedacos;
        for (size_t i = 0; i < caso.mensagem.size(); i += caso.pedaco)
            pedacos.Atualiza(caso.mensagem.data() + i, std::min(caso.pedaco, caso.mensagem.size() - i));
        EXPECT_EQ(Hex(pedacos.Final()), caso.hash);
    }
}

TEST(Aleatorio, TwoCallsDiffer) {
    std::array<uint8_t, 32> a{}, b{};
    BytesAleatorios(a.data(), a.size());
    BytesAleatorios(b.data(), b.size());
    EXPECT_NE(a, b);
    EXPECT_NE(a, decltype(a){});
}

// Every part of a large request is filled: in each 64 KiB of a random megabyte every byte
// value shows up (a part left as it was, zeros, would show one value only; the chance that
// a real random part misses a value is below 10^-100).
TEST(Aleatorio, LargeRequestArrivesWhole) {
    std::vector<uint8_t> bytes(1u << 20, 0);
    BytesAleatorios(bytes.data(), bytes.size());
    for (size_t inicio = 0; inicio < bytes.size(); inicio += 1u << 16) {
        std::array<bool, 256> visto{};
        for (size_t i = inicio; i < inicio + (1u << 16); ++i) visto[bytes[i]] = true;
        EXPECT_EQ(std::count(visto.begin(), visto.end(), true), 256) << "a partir do byte " << inicio;
    }
}
