#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firebird/CifraFb.h"
#include "firebird/Status.h"
#include "firebird/Xdr.h"
#include "platform/Tcp.h"

// Where and as whom to attach.
struct TDestinoFb {
    std::string host = "127.0.0.1";
    uint16_t porta = 3050;
    std::string banco;    // the database file or alias, as the server names it (UTF-8)
    std::string usuario;
    std::string senha;
    std::string conjunto;  // the connection's character set; empty is NONE (bytes as stored)
    // The protocol versions offered, oldest first. Tests take a Firebird 2.5 server's path by
    // offering only 10 to 12. From 16 on, a 4.0 server sends ChaCha's IV with its keys.
    std::vector<int> protocolos = {10, 11, 12, 13, 14, 15, 16, 17};
    // Connecting (name resolution, TCP, authentication, attachment) ends within the first in
    // all; after it, each answer must have come whole within the second of starting to wait for
    // it, however the server spreads its bytes.
    int esperaConexaoMs = 15000;
    int esperaRespostaMs = 60000;
    // Refuses every way around SRP with wire encryption: Legacy_Auth, protocols before 13, a
    // connection in clear. Off by default, since Firebird 2.5 servers know nothing else; a
    // server or a device in the middle can then choose them.
    bool exigeSrpCifrada = false;
};

// The next op code of an answer, past the op_dummy packets a server may send while it works;
// raises after more of them than a live server sends before one answer.
int32_t LeOpSemDummies(TLeituraXdr& x);

// Only for making test databases: what op_create adds to the attachment's parameters.
struct TCriacaoFb {
    int tamanhoPagina = 8192;
    std::string conjuntoPadrao;  // the database's default character set
    int dialeto = 3;
};

// The answer most requests get: an object handle, a BLOB id, data and a status vector.
struct TRespostaFb {
    int32_t objeto = 0;
    int64_t idBlob = 0;
    std::string dados;
    TStatusFb status;
};

// One attachment over one TCP connection: the handshake (protocol, authentication, wire
// encryption) and the requests, pipelined. A request's bytes are queued with the handler that
// will read its answer; nothing goes out until someone waits, and then every queued request
// goes in one write. The server answers a connection's requests in order, so the handlers run
// in the order the requests were queued.
//
// A failure of the connection itself (the network, a reply that breaks the protocol) leaves
// the object broken: every later call raises at once.
class TConexaoFb : private IFonteBytes {
public:
    // Connects, authenticates and attaches (or, with `criacao`, creates the database).
    explicit TConexaoFb(const TDestinoFb& destino, const std::optional<TCriacaoFb>& criacao = std::nullopt);
    ~TConexaoFb() override;  // detaches when it can, without raising
    TConexaoFb(const TConexaoFb&) = delete;
    TConexaoFb& operator=(const TConexaoFb&) = delete;

    int Versao() const { return versao_; }            // the accepted protocol version (10..17)
    // Whether the server took "lazy" packets: it then holds the answers to some requests
    // (statement allocation, frees, BLOB closes) until it answers a later one, and takes
    // OBJETO_INVALIDO as "the object the last request made".
    bool Preguicosa() const { return preguicosa_; }
    bool Cifrada() const { return cifraEnvio_ != nullptr; }
    const std::string& PluginCifra() const { return pluginCifra_; }  // "ChaCha64", "ChaCha", "Arc4" or ""
    const std::string& PluginAutenticacao() const { return plugin_; }  // "" before protocol 13
    int32_t Banco() const { return banco_; }
    // Drops the attached database (tests make and drop their own).
    void ApagaBanco();

    using TTratador = std::function<void(TLeituraXdr&, int32_t op)>;
    // Queues a request whose bytes `Saida()` now ends with; `tratador` reads its answer.
    // Returns the request's number, for Espera.
    uint64_t Pede(TTratador tratador);
    // Queues a request whose answer nobody waits for: it is read (and any error ignored) when a
    // later answer is awaited.
    void PedeSemEspera();
    // A request answered by op_response: the answer lands in the object returned.
    std::shared_ptr<TRespostaFb> PedeResposta();
    TEscritaXdr& Saida() { return saida_; }
    uint64_t UltimoPedido() const { return proximoNumero_ - 1; }
    // Sends what is queued without waiting for anything.
    void EnviaPendentes() { Envia(); }
    // Sends what is queued and reads answers until request `n` has been answered.
    void Espera(uint64_t n);
    // Sends what is queued and reads every answer outstanding.
    void EsperaTodas();
    // Raises unless `r` says the request succeeded.
    static void Confere(const TRespostaFb& r, const std::string& contexto);

    // Reads a generic answer's body (after its op code).
    TRespostaFb LeResposta(TLeituraXdr& x, int32_t op);

private:
    void Le(void* destino, size_t n) override;
    // One receive, by the deadline of the answer being read (or the stage's, if sooner).
    size_t Recebe(void* destino, size_t max);
    // The deadline for `proprio`, or the stage's when that comes first (`daEtapa` then set).
    std::chrono::steady_clock::time_point Limite(std::chrono::steady_clock::time_point proprio, bool& daEtapa) const;
    [[noreturn]] void EtapaEsgotada();
    void Envia();
    int32_t LeOp(TLeituraXdr& x);
    void Quebra();
    // The connection itself failed: broken for good, the kind of failure kept.
    [[noreturn]] void Perdida(const EErroTcp& e);
    void Aperto(const TDestinoFb& d, const std::optional<TCriacaoFb>& criacao);
    using TRespostaAutenticacao = std::function<std::string(const std::string& plugin, const std::string& dados)>;
    void Anexa(const TDestinoFb& d, const std::optional<TCriacaoFb>& criacao, const std::string& senhaLegada,
               const std::string& dadosAutenticacao, const TRespostaAutenticacao* responde = nullptr);
    void LigaCifra(const TEscolhaCifraFb& escolha, const std::string& chave);
    void Desanexa() noexcept;

    TConexaoTcp tcp_;
    std::string servidor_;  // "host:porta", for the messages
    int esperaMs_ = 60000;
    // When the answer being read must have come whole. While connecting it is one deadline for
    // the whole exchange; afterwards each answer gets its own (`porResposta_`).
    std::chrono::steady_clock::time_point limite_;
    bool porResposta_ = false;
    std::string plugins_;  // the authentication plugins offered, in order
    TEscritaXdr saida_;
    std::vector<uint8_t> entrada_ = std::vector<uint8_t>(64 * 1024);
    size_t posEntrada_ = 0, fimEntrada_ = 0;  // the bytes received and not yet read
    std::unique_ptr<ICifraFb> cifraEnvio_, cifraRecebe_;
    std::string pluginCifra_;
    int versao_ = 0;
    bool preguicosa_ = false;
    std::string plugin_;
    int32_t banco_ = -1;
    bool quebrada_ = false;
    std::string motivoQuebra_;
    TConexaoTcp::TFalha falhaQuebra_ = TConexaoTcp::TFalha::Outra;
    struct TPendente {
        uint64_t numero;
        TTratador tratador;
    };
    std::deque<TPendente> pendentes_;
    uint64_t proximoNumero_ = 1;
};
