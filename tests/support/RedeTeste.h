#pragma once
#include <cstdint>
#include <string>

// The server's side of the TCP tests, made of the system's own sockets rather than the
// platform layer's (support/linux and support/windows), so a fault of the connection under
// test cannot hide in its own peer. Errors raise std::runtime_error.

// The server's end of one accepted connection.
class TParTcp {
public:
    explicit TParTcp(intptr_t s) : s_(s) {}
    ~TParTcp();
    TParTcp(TParTcp&& o) noexcept : s_(o.s_) { o.s_ = -1; }
    TParTcp(const TParTcp&) = delete;
    TParTcp& operator=(const TParTcp&) = delete;

    // A client's connection to 127.0.0.1:`porta`.
    static TParTcp Conecta(uint16_t porta);

    // Exactly `n` bytes, waiting at most `ms` in all.
    std::string Recebe(size_t n, int ms);
    // Whatever arrives within `ms`, appended to `dados` (nothing when nothing came); false
    // once the peer has ended its side (or dropped the connection).
    bool RecebeParte(std::string& dados, int ms);
    void Envia(const std::string& bytes);
    // Ends this side's sending; the peer reads the end of the stream, and may still send.
    void EncerraEnvio();
    // Closes it the ordinary way: the client reads the end of the stream.
    void Fecha();
    // Drops it with a reset, as a server that died or aborted the connection.
    void Reseta();

private:
    intptr_t s_;
};

// A listener on 127.0.0.1, on a port the system chose.
class TEscutaTcp {
public:
    TEscutaTcp();
    ~TEscutaTcp();
    TEscutaTcp(const TEscutaTcp&) = delete;
    TEscutaTcp& operator=(const TEscutaTcp&) = delete;

    uint16_t Porta() const { return porta_; }
    // The next connection, waiting at most `ms` for it.
    TParTcp Aceita(int ms);
    // Whether a connection is waiting to be accepted, after at most `ms`.
    bool Pendente(int ms);

    // A port of 127.0.0.1 that nothing listens on: bound by this process, then released.
    static uint16_t PortaSemServidor();

private:
    intptr_t s_ = -1;
    uint16_t porta_ = 0;
};
