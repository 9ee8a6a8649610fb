#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Erro.h"

// One TCP connection to a server, used by one thread. Every wait has a deadline, so a peer
// that stops answering costs a known time, never a hung cycle.
//
// Errors raise EErro with a Portuguese text that names the host and port and says what
// happened ("host desconhecido", "conexão recusada", "tempo esgotado", "conexão encerrada
// pelo servidor", "interrompido: o agente está encerrando"), as an EErroTcp that also carries the kind.
class TConexaoTcp {
public:
    enum class TFalha { HostDesconhecido, Recusada, TempoEsgotado, Encerrada, Interrompida, Outra };

    TConexaoTcp() = default;
    ~TConexaoTcp();
    TConexaoTcp(TConexaoTcp&& o) noexcept;
    TConexaoTcp& operator=(TConexaoTcp&& o) noexcept;
    TConexaoTcp(const TConexaoTcp&) = delete;
    TConexaoTcp& operator=(const TConexaoTcp&) = delete;

    // Resolves `host` (a name, an IPv4 or an IPv6 address) and connects to the first address
    // that answers within `esperaMs` in all. TCP_NODELAY is set: requests are written whole.
    static TConexaoTcp Conecta(const std::string& host, uint16_t porta, int esperaMs);

    // Sends every byte, waiting at most `esperaMs` for the peer to take each part.
    void Envia(const void* dados, size_t tam, int esperaMs);
    // Waits at most `esperaMs` for bytes and returns how many arrived (at least one, at most
    // `max`). A peer that closed the connection raises TFalha::Encerrada.
    size_t Recebe(void* dados, size_t max, int esperaMs);

    bool Aberta() const { return soquete_ != INVALIDO; }
    void Fecha() noexcept;

private:
    // The system's socket (a descriptor on Linux, a SOCKET on Windows), widened.
    using TSoquete = uintptr_t;
    static constexpr TSoquete INVALIDO = static_cast<TSoquete>(-1);
    explicit TConexaoTcp(TSoquete s, std::string destino) : soquete_(s), destino_(std::move(destino)) {}
    TSoquete soquete_ = INVALIDO;
    std::string destino_;  // "host:porta", for the messages
};

// The error of a TConexaoTcp, with its kind.
class EErroTcp : public EErro {
public:
    EErroTcp(TConexaoTcp::TFalha falha, const std::string& mensagem) : EErro(mensagem), falha_(falha) {}
    TConexaoTcp::TFalha Falha() const { return falha_; }
private:
    TConexaoTcp::TFalha falha_;
};
