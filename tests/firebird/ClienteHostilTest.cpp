// The client against a server that misbehaves on purpose (support/ServidorFbHostil.h): each
// fault ends the read with an error that says what happened, within the client's own bounds
// of time and memory, and never with the server's own give-up (it drops every connection
// after `vidaMs`, which is what a client the fault held would meet).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "firebird/Consulta.h"
#include "firebird/Srp.h"
#include "platform/Interrupcao.h"
#include "support/ServidorFbHostil.h"

namespace {

// What the client met reading every row (and each row's BLOB when `blobs`): the error's
// text, or nothing when every row came.
std::optional<std::string> LeTudo(const TDestinoFb& d, bool blobs, long* lidas = nullptr) {
    try {
        TConexaoFb c(d);
        TConsultaFb q(c, "select ID, TEXTO from T", {}, false);
        TLinhaFb l;
        long n = 0;
        while (q.Proxima(l)) {
            ++n;
            if (lidas) *lidas = n;
            if (blobs && q.Colunas().size() > 1 && !l[1].nulo) q.Blob(1, l[1].inteiro);
        }
        q.Termina();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

struct TCasoHostil {
    const char* nome;
    TRoteiroFb roteiro;
    bool blobs;
    const char* trecho;  // what the error must say
};

TRoteiroFb Roteiro(TFalhaFb falha, int vidaMs = 20000) {
    TRoteiroFb r;
    r.falha = falha;
    r.vidaMs = vidaMs;
    return r;
}

// Connecting has one deadline in all and each answer one of its own, however the server
// spreads its bytes: a byte every 100 ms never lets either pass before, however long it goes.
TEST(ClienteHostil, DeadlinesHoldWhateverTheServerDrips) {
    const TCasoHostil casos[] = {
        {"conexão gotejada", Roteiro(TFalhaFb::GotejaConexao), false, "aceitou a conexão e não respondeu em 1 s"},
        {"respostas gotejadas", Roteiro(TFalhaFb::GotejaResposta), false, "o servidor não respondeu em 1 s"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TServidorFbHostil servidor(caso.roteiro);
        TDestinoFb d = servidor.Destino();
        d.esperaConexaoMs = 1000;
        d.esperaRespostaMs = 1000;
        const auto erro = LeTudo(d, caso.blobs);
        ASSERT_TRUE(erro.has_value());
        EXPECT_NE(erro->find(caso.trecho), std::string::npos) << *erro;
        EXPECT_EQ(erro->find(d.senha), std::string::npos) << *erro;
    }
}

// Every loop that waits on the server ends when the server makes no progress: packets that
// are only op_dummy, fetch batches of one row that never end the cursor, more rows than the
// fetch asked for, BLOB reads that bring nothing and never end.
TEST(ClienteHostil, LoopsWithoutProgressEnd) {
    const TCasoHostil casos[] = {
        {"op_dummy sem fim", Roteiro(TFalhaFb::DummiesSemFim), false, "op_dummy"},
        {"lotes de uma linha", Roteiro(TFalhaFb::LotesDeUmaLinha), false, "um lote de 1 linha(s)"},
        {"linhas além do pedido", Roteiro(TFalhaFb::LinhasAlemDoPedido), false, "mais linhas do que as"},
        {"segmentos vazios", Roteiro(TFalhaFb::SegmentosVazios), true, "leituras seguidas de um BLOB sem dados"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TServidorFbHostil servidor(caso.roteiro);
        long lidas = 0;
        const auto erro = LeTudo(servidor.Destino(), caso.blobs, &lidas);
        ASSERT_TRUE(erro.has_value()) << lidas << " linhas lidas";
        EXPECT_NE(erro->find(caso.trecho), std::string::npos) << *erro;
        EXPECT_LE(lidas, 32000);
    }
}

// The same server, well behaved, gives every row and BLOB: the bounds above take nothing a
// server sends in the ordinary way, batches cut short by the server's own rule included.
TEST(ClienteHostil, AWellBehavedServerGivesEveryRow) {
    for (int linhas : {0, 9, 2500}) {
        SCOPED_TRACE(linhas);
        TRoteiroFb r;
        r.linhas = linhas;
        TServidorFbHostil servidor(r);
        TConexaoFb c(servidor.Destino());
        TConsultaFb q(c, "select ID, TEXTO from T", {}, false);
        TLinhaFb l;
        int n = 0;
        while (q.Proxima(l)) {
            ++n;
            ASSERT_EQ(l[0].inteiro, n);
            EXPECT_EQ(q.Blob(1, l[1].inteiro), "blob " + std::to_string(n));
        }
        EXPECT_EQ(n, linhas);
        q.Termina();
    }
}

// A row is kept as the bytes it came in until it is given: 200 NULL columns cost their null
// bitmap (25 bytes, 28 with padding), not 200 decoded values. A statement that describes far
// more columns than the agent's own select is refused before any row is read.
TEST(ClienteHostil, RowMemoryFollowsWhatWasSent) {
    {
        TRoteiroFb r;
        r.colunas = TRoteiroFb::Inteiras(200);
        r.nulas = true;
        r.linhas = 1000;
        TServidorFbHostil servidor(r);
        TConexaoFb c(servidor.Destino());
        TConsultaFb q(c, "select * from T", {}, false);
        TLinhaFb l;
        ASSERT_TRUE(q.Proxima(l));
        ASSERT_EQ(l.size(), 200u);
        EXPECT_TRUE(l[199].nulo);
        // The rest of the first batch waits (some hundreds of rows), each as 28 bytes and its
        // string's own size: decoded, each would hold 200 values of some 64 bytes.
        EXPECT_GT(q.BytesRetidos(), 0u);
        EXPECT_LT(q.BytesRetidos(), 1000u * 128) << q.BytesRetidos();
        int n = 1;
        while (q.Proxima(l)) ++n;
        EXPECT_EQ(n, 1000);
    }
    TRoteiroFb r;
    r.colunas = TRoteiroFb::Inteiras(32767);
    r.nulas = true;
    TServidorFbHostil servidor(r);
    const auto erro = LeTudo(servidor.Destino(), false);
    ASSERT_TRUE(erro.has_value());
    EXPECT_NE(erro->find("32767 colunas, mais do que as 256"), std::string::npos) << *erro;
}

// The BLOBs read ahead in one wave are bounded in all: 512 BLOBs that never end cost the
// first one's 64 MiB and the wave's cap, not 512 times as much, and the read ends with the
// BLOB's own limit.
TEST(ClienteHostil, ABlobWaveIsCappedInAll) {
    TRoteiroFb r = Roteiro(TFalhaFb::BlobsSemFim, 60000);
    r.linhas = 2000;
    r.blobsNormais = 512;  // waves of 1, 2, 4 ... 256 end; the wave of 512 from id 512 never does
    TServidorFbHostil servidor(r);
    TDestinoFb d = servidor.Destino();
    d.esperaRespostaMs = 30000;
    long lidas = 0;
    const auto erro = LeTudo(d, true, &lidas);
    ASSERT_TRUE(erro.has_value());
    EXPECT_NE(erro->find("BLOB maior do que 64 MiB"), std::string::npos) << *erro;
    EXPECT_EQ(lidas, 512);
    EXPECT_LT(servidor.BytesEnviados(), (64u + 2 * ONDA_BYTES_MAXIMOS / (1024 * 1024) + 16) * 1024 * 1024)
        << servidor.BytesEnviados();
}

// A status vector of 63 texts of 64 KiB gives a message of a few lines, cut with a mark,
// with the server's code still there.
TEST(ClienteHostil, ServerTextsAreCutBeforeTheMessage) {
    TServidorFbHostil servidor(Roteiro(TFalhaFb::StatusEnorme));
    const auto erro = LeTudo(servidor.Destino(), false);
    ASSERT_TRUE(erro.has_value());
    EXPECT_LE(erro->size(), 2048u);
    EXPECT_NE(erro->find("[...]"), std::string::npos) << *erro;
    EXPECT_NE(erro->find("código 335544569"), std::string::npos) << *erro;
}

// A request to end the process ends a read that the server keeps busy without pause.
TEST(ClienteHostil, ARequestToEndStopsAnEndlessRead) {
    TServidorFbHostil servidor(Roteiro(TFalhaFb::LotesSemFim));
    LimpaInterrupcao();
    long lidas = 0;
    std::optional<std::string> erro;
    try {
        TConexaoFb c(servidor.Destino());
        TConsultaFb q(c, "select ID, TEXTO from T", {}, false);
        TLinhaFb l;
        while (q.Proxima(l))
            if (++lidas == 100000) PedeInterrupcao();
    } catch (const std::exception& e) {
        erro = e.what();
    }
    LimpaInterrupcao();
    ASSERT_TRUE(erro.has_value());
    EXPECT_NE(erro->find("interrompido"), std::string::npos) << *erro;
    EXPECT_GE(lidas, 100000);
}

// How the server authenticates cannot be chosen behind the user's back. By default a server
// may still take Legacy_Auth or a protocol before 13 (Firebird 2.5 knows nothing else), but
// none is attached without the password proved; in the secure form nothing but SRP with
// wire encryption is offered or taken, and the legacy hash never leaves.
TEST(ClienteHostil, AuthenticationCannotBeDowngraded) {
    struct TCaso {
        const char* nome;
        TFalhaFb falha;
        bool segura;
        const char* trecho;  // nullptr: attached
        bool hashLegado;     // the legacy hash reached the server
    };
    const TCaso casos[] = {
        {"já autenticado", TFalhaFb::JaAutenticado, false, "sem que a senha fosse provada", false},
        {"aceite sem prova", TFalhaFb::AceiteSemProva, false, "sem que a senha fosse provada", false},
        {"Legacy_Auth, padrão", TFalhaFb::PedeLegacy, false, nullptr, true},
        {"protocolo 12, padrão", TFalhaFb::Protocolo12, false, nullptr, true},
        {"já autenticado, segura", TFalhaFb::JaAutenticado, true, "sem que a senha fosse provada", false},
        {"Legacy_Auth, segura", TFalhaFb::PedeLegacy, true, "autenticação Legacy_Auth (a conexão segura", false},
        {"protocolo 12, segura", TFalhaFb::Protocolo12, true, "não foi oferecida", false},
        {"protocolo 13 sem SRP, segura", TFalhaFb::Nenhuma, true, "sem autenticação SRP (protocolo 13)", false},
        {"aceite sem prova, segura", TFalhaFb::AceiteSemProva, true, "não cifra a conexão", false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TServidorFbHostil servidor(Roteiro(caso.falha));
        TDestinoFb d = servidor.Destino();
        d.exigeSrpCifrada = caso.segura;
        std::optional<std::string> erro;
        try {
            TConexaoFb c(d);
        } catch (const std::exception& e) {
            erro = e.what();
        }
        if (caso.trecho) {
            ASSERT_TRUE(erro.has_value());
            EXPECT_NE(erro->find(caso.trecho), std::string::npos) << *erro;
        } else {
            EXPECT_FALSE(erro.has_value()) << *erro;
        }
        EXPECT_EQ(servidor.SenhaLegadaRecebida(), caso.hashLegado);
        if (caso.segura) {
            EXPECT_EQ(servidor.PluginsOfertados(), "Srp256,Srp");
            for (int v : servidor.ProtocolosOfertados()) EXPECT_GE(v, 13);
        } else {
            EXPECT_EQ(servidor.PluginsOfertados(), "Srp256,Srp,Legacy_Auth");
        }
    }
}

// The SRP private exponent is drawn as Firebird's own client draws it: 128 random bytes
// reduced mod N, so about 1024 bits, not 128.
TEST(ClienteHostil, SrpPrivateExponentHasTheGroupsSize) {
    int maior = 0;
    for (int i = 0; i < 4; ++i) maior = std::max(maior, TClienteSrp().BitsDaChavePrivada());
    EXPECT_GT(maior, 1000);
    EXPECT_LE(maior, 1024);
}

}  // namespace
