#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firebird/Conexao.h"
#include "firebird/Mensagem.h"
#include "support/RedeTeste.h"

// A Firebird server of the tests' own, on loopback: it plays a real server as far as the
// client goes (connect on protocol 13 without authentication, attach, one select statement
// with its rows and BLOBs, commit, detach) and misbehaves as the case asks, with one fault of
// a small vocabulary. Its packets are written with the client's own XDR writer and its
// requests read with the client's own reader; its sockets are the tests' own (RedeTeste.h).
// It serves one connection at a time, as many as come, until it goes or its own time runs
// out: then it drops every connection, so a client the fault holds ends with a broken
// connection instead of hanging the test.
enum class TFalhaFb {
    Nenhuma,
    GotejaConexao,      // every answer before the attachment's, one byte every `intervaloMs`
    GotejaResposta,     // every answer after the attachment, one byte every `intervaloMs`
    DummiesSemFim,      // op_dummy without end instead of answering the first fetch
    LotesDeUmaLinha,    // each fetch brings one row and not the end, for ever
    LinhasAlemDoPedido, // a fetch brings 1,000 rows more than it asked for
    LotesSemFim,        // each fetch brings every row it asked for, and the cursor never ends
    BlobsSemFim,        // the BLOBs from `blobsNormais` on bring 16 KB each read and never end
    SegmentosVazios,    // every BLOB read brings nothing and does not end
    StatusEnorme,       // the prepare fails with 63 string arguments of 64 KiB each
    JaAutenticado,      // op_cond_accept on protocol 13 that says the authentication is done
    AceiteSemProva,     // op_accept_data (Srp256, no data), then the attachment taken at once
    PedeLegacy,         // op_cond_accept asking for Legacy_Auth, then attaches in clear
    Protocolo12,        // op_accept on protocol 12: the legacy hash goes with the attachment
};

struct TRoteiroFb {
    TFalhaFb falha = TFalhaFb::Nenhuma;
    std::vector<TColunaFb> colunas = ColunasPadrao();
    int linhas = 10;          // rows of the cursor (when the fault does not make it endless)
    bool nulas = false;       // every value of every row NULL
    int intervaloMs = 100;    // the drip's pace
    int blobsNormais = 0;     // BlobsSemFim: the BLOB ids below it end normally
    int vidaMs = 60000;       // the server drops every connection after this
    // Text columns by name: their value in every row ("#" stands for the row's number), or
    // NULL when the value is empty. Other text columns read "linha #".
    std::map<std::string, std::string> valores;

    // One INTEGER column "ID" and a text BLOB "TEXTO".
    static std::vector<TColunaFb> ColunasPadrao();
    // `n` nullable INTEGER columns.
    static std::vector<TColunaFb> Inteiras(int n);
    // Nullable VARCHAR(40) columns of these names.
    static std::vector<TColunaFb> Textos(const std::vector<std::string>& nomes);
};

class TServidorFbHostil {
public:
    explicit TServidorFbHostil(TRoteiroFb roteiro);
    ~TServidorFbHostil();
    TServidorFbHostil(const TServidorFbHostil&) = delete;
    TServidorFbHostil& operator=(const TServidorFbHostil&) = delete;

    uint16_t Porta() const { return escuta_.Porta(); }
    // Where a client attaches (127.0.0.1, this port), with short waits for the tests.
    TDestinoFb Destino() const;

    // What it saw and did.
    std::string PluginsOfertados() const;        // CNCT_plugin_list of the last op_connect
    std::vector<int> ProtocolosOfertados() const; // the versions of the last op_connect
    bool SenhaLegadaRecebida() const { return senhaLegada_; }  // a legacy hash, in the DPB or op_cont_auth
    bool Anexado() const { return anexado_; }     // an op_attach answered with success
    uint64_t BytesEnviados() const { return enviados_; }
    int Conexoes() const { return conexoes_; }

private:
    void Roda();
    void Atende(TParTcp& par);
    TRoteiroFb r_;
    TEscutaTcp escuta_;
    std::atomic<bool> parar_{false};
    std::atomic<bool> senhaLegada_{false}, anexado_{false};
    std::atomic<uint64_t> enviados_{0};
    std::atomic<int> conexoes_{0};
    mutable std::mutex m_;
    std::string plugins_;
    std::vector<int> protocolos_;
    std::thread fio_;
};
