#pragma once
// Shared by the two sides of TConexaoTcp: deadlines, and the texts of its errors, so that a
// log line about the ERP's server reads the same whichever system wrote it.
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Interrupcao.h"
#include "platform/Tcp.h"

using TRelogioTcp = std::chrono::steady_clock;

// The moment `esperaMs` from now (a negative wait is no wait).
inline TRelogioTcp::time_point LimiteTcp(int esperaMs) {
    return TRelogioTcp::now() + std::chrono::milliseconds(esperaMs < 0 ? 0 : esperaMs);
}

// Milliseconds left until `limite`, rounded up: a wait of the system that ends early by a
// fraction of a millisecond would otherwise be taken for the deadline and cut it short.
inline int RestanteMs(TRelogioTcp::time_point limite) {
    const auto r = std::chrono::ceil<std::chrono::milliseconds>(limite - TRelogioTcp::now()).count();
    return r <= 0 ? 0 : r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

// "host:porta", with an IPv6 address in brackets as a URL has it ("[::1]:3050").
inline std::string DestinoTcp(const std::string& host, uint16_t porta) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(porta);
}

// A wait as a person reads it: whole seconds when it is a whole number of them.
inline std::string DuracaoTcp(int ms) {
    if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

[[noreturn]] inline void FalhaTcp(TConexaoTcp::TFalha falha, const std::string& destino, const std::string& oque) {
    throw EErroTcp(falha, destino + ": " + oque);
}

inline constexpr const char* TCP_HOST_DESCONHECIDO = "host desconhecido";
inline constexpr const char* TCP_RECUSADA = "conexão recusada";
inline constexpr const char* TCP_ENCERRADA = "conexão encerrada pelo servidor";
inline constexpr const char* TCP_FECHADA = "conexão fechada";
inline constexpr const char* TCP_INTERROMPIDA = TEXTO_INTERROMPIDO;
inline constexpr const char* TCP_TEMPO_CONECTAR = "tempo esgotado ao conectar";
inline constexpr const char* TCP_TEMPO_ENVIAR = "tempo esgotado ao enviar";
inline constexpr const char* TCP_TEMPO_RESOLVER = "tempo esgotado ao resolver o nome";
inline std::string TcpTempoReceber(int esperaMs) {
    return "tempo esgotado: o servidor não respondeu em " + DuracaoTcp(esperaMs < 0 ? 0 : esperaMs);
}
inline std::string TcpNaoResolvido(const std::string& motivo) { return "nome não resolvido: " + motivo; }
inline std::string TcpFalhaConectar(const std::string& motivo) { return "falha ao conectar: " + motivo; }
inline std::string TcpFalhaEnviar(const std::string& motivo) { return "falha ao enviar: " + motivo; }
inline std::string TcpFalhaReceber(const std::string& motivo) { return "falha ao receber: " + motivo; }

// The failure Conecta reports when no address of the host answered. A name often gives an
// IPv6 and an IPv4 address, and one of them may not even be routed here: a refusal or a
// timeout on the other says more than "network unreachable", so it is kept over a plain
// system error, whatever their order.
class TTentativasTcp {
public:
    void Registra(TConexaoTcp::TFalha falha, std::string motivo) {
        if (falha == TConexaoTcp::TFalha::Outra && falha_ != TConexaoTcp::TFalha::Outra) return;
        falha_ = falha;
        motivo_ = std::move(motivo);
    }
    [[noreturn]] void Falha(const std::string& destino) const { FalhaTcp(falha_, destino, motivo_); }

private:
    TConexaoTcp::TFalha falha_ = TConexaoTcp::TFalha::Outra;
    std::string motivo_ = "o nome não tem endereço";
};

// The system's name lookup (getaddrinfo, GetAddrInfoW) has no deadline of its own: it waits
// for the DNS servers for as long as their retries take. So it runs on a thread of its own,
// and the connect waits for it only until `limite`, or until a request to end the process;
// a lookup given up on is left to finish, and its thread frees what it found (`descarta`).
// `resolve` must own everything it reads.
template <class T>
T ResolveNoPrazo(std::function<T()> resolve, std::function<void(T&)> descarta, TRelogioTcp::time_point limite,
                 const std::string& destino) {
    struct TEstado {
        std::mutex m;
        std::condition_variable cv;
        bool pronto = false, abandonado = false;
        T valor{};
        std::exception_ptr erro;
    };
    auto estado = std::make_shared<TEstado>();
    try {
        std::thread([estado, resolve = std::move(resolve), descarta = std::move(descarta)] {
            T v{};
            std::exception_ptr erro;
            try {
                v = resolve();
            } catch (...) {
                erro = std::current_exception();
            }
            std::lock_guard<std::mutex> g(estado->m);
            if (estado->abandonado) {
                if (!erro) descarta(v);
                return;
            }
            estado->valor = v;
            estado->erro = erro;
            estado->pronto = true;
            estado->cv.notify_one();
        }).detach();
    } catch (const std::system_error& e) {
        FalhaTcp(TConexaoTcp::TFalha::Outra, destino, TcpNaoResolvido(e.what()));
    }
    std::unique_lock<std::mutex> g(estado->m);
    for (;;) {
        if (estado->pronto) {
            if (estado->erro) std::rethrow_exception(estado->erro);
            return estado->valor;
        }
        const int resta = RestanteMs(limite);
        if (InterrupcaoPedida() || resta == 0) {
            estado->abandonado = true;
            if (resta == 0 && !InterrupcaoPedida()) FalhaTcp(TConexaoTcp::TFalha::TempoEsgotado, destino, TCP_TEMPO_RESOLVER);
            FalhaTcp(TConexaoTcp::TFalha::Interrompida, destino, TCP_INTERROMPIDA);
        }
        estado->cv.wait_for(g, std::chrono::milliseconds(resta < INTERRUPCAO_FATIA_MS ? resta : INTERRUPCAO_FATIA_MS));
    }
}
