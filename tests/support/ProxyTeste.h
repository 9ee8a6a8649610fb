#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "support/RedeTeste.h"

// A forward proxy on 127.0.0.1 for tests, on both systems: CONNECT tunnels (what HTTPS takes)
// and absolute-form requests ("POST http://host:port/path HTTP/1.1", what plain HTTP takes),
// each counted with the destination it named. It goes only to loopback: a destination that
// is not 127.0.0.1, localhost or ::1 is answered 502 and counted as refused, so a test
// cannot send anything off the machine through it. A destination where nothing listens is
// answered 502 too, as a proxy answers for a server that is down.
//
// An absolute-form request is forwarded with "Connection: close" and its connection ends
// with the answer: every request through it is one connection, counted once.
class TProxyTeste {
public:
    TProxyTeste();
    ~TProxyTeste();
    TProxyTeste(const TProxyTeste&) = delete;
    TProxyTeste& operator=(const TProxyTeste&) = delete;

    uint16_t Porta() const { return escuta_.Porta(); }
    std::string Endereco() const;  // "127.0.0.1:PORT"
    std::string Url() const;       // "http://127.0.0.1:PORT"

    struct TPassagem {
        bool tunel = false;    // CONNECT, otherwise an absolute-form request
        std::string destino;   // "host:port" as the request named it
        bool recusada = false; // not a loopback destination: answered 502
    };
    std::vector<TPassagem> Passagens() const;
    size_t Tuneis() const;
    size_t Pedidos() const;  // absolute-form requests

private:
    void Aceita();
    void Atende(TParTcp cliente);
    void Registra(const TPassagem& p);

    TEscutaTcp escuta_;
    std::atomic<bool> parar_{false};
    mutable std::mutex m_;
    std::vector<TPassagem> passagens_;
    std::vector<std::thread> conexoes_;
    std::thread aceita_;
};
