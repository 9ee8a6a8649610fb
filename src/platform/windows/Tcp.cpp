#include "platform/Tcp.h"

// Winsock before windows.h (which Largo.h brings), or windows.h pulls the old winsock.h in.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "platform/Interrupcao.h"
#include "platform/TcpComum.h"
#include "platform/windows/Largo.h"

namespace {

using TFalha = TConexaoTcp::TFalha;

// Winsock is started once for the process and never cleaned up: a connection may be in use
// on another thread until the process ends, and the system frees it all then.
void IniciaWinsock(const std::string& destino) {
    static std::once_flag uma;
    static int erro = 0;
    std::call_once(uma, [] {
        WSADATA dados{};
        erro = WSAStartup(MAKEWORD(2, 2), &dados);
    });
    if (erro != 0) FalhaTcp(TFalha::Outra, destino, "a rede do Windows não iniciou: " + TextoDoSistema(static_cast<DWORD>(erro)));
}

// Waits until `s` can be written (or its connect ended) or read, until `limite`: true when it
// can, or when it failed (the next call on it says how), false when the time ran out.
// select, not WSAPoll: WSAPoll on Windows 10 before its 2004 update never reports a refused
// connect, so it would wait out the whole deadline. The wait is cut in slices, so that a
// request to end the process is seen within one.
bool Espera(SOCKET s, bool escrita, TRelogioTcp::time_point limite, const std::string& destino) {
    for (;;) {
        if (InterrupcaoPedida()) FalhaTcp(TFalha::Interrompida, destino, TCP_INTERROMPIDA);
        const int resta = RestanteMs(limite);
        const int ms = resta < INTERRUPCAO_FATIA_MS ? resta : INTERRUPCAO_FATIA_MS;
        fd_set pronto, falhou;
        FD_ZERO(&pronto);
        FD_ZERO(&falhou);
        FD_SET(s, &pronto);
        FD_SET(s, &falhou);
        timeval t{ms / 1000, (ms % 1000) * 1000};
        const int r = select(0, escrita ? nullptr : &pronto, escrita ? &pronto : nullptr, &falhou, &t);
        if (r == SOCKET_ERROR)
            FalhaTcp(TFalha::Outra, destino, "falha ao esperar pela rede: " + TextoDoSistema(static_cast<DWORD>(WSAGetLastError())));
        if (r > 0) return true;
        if (RestanteMs(limite) == 0) return false;
    }
}

// The kind and text of a failed connect.
void RegistraFalhaConexao(TTentativasTcp& tentativas, int erro) {
    if (erro == WSAECONNREFUSED) tentativas.Registra(TFalha::Recusada, TCP_RECUSADA);
    else if (erro == WSAETIMEDOUT) tentativas.Registra(TFalha::TempoEsgotado, TCP_TEMPO_CONECTAR);
    else tentativas.Registra(TFalha::Outra, TcpFalhaConectar(TextoDoSistema(static_cast<DWORD>(erro))));
}

// A peer that closed (or reset, or aborted) the connection under a send or a receive.
bool Encerrada(int erro) { return erro == WSAECONNRESET || erro == WSAECONNABORTED || erro == WSAESHUTDOWN; }

}  // namespace

void TConexaoTcp::Fecha() noexcept {
    if (soquete_ == INVALIDO) return;
    closesocket(static_cast<SOCKET>(soquete_));
    soquete_ = INVALIDO;
}

TConexaoTcp TConexaoTcp::Conecta(const std::string& host, uint16_t porta, int esperaMs) {
    static_assert(sizeof(SOCKET) <= sizeof(TSoquete) && static_cast<TSoquete>(INVALID_SOCKET) == INVALIDO);
    const std::string destino = DestinoTcp(host, porta);
    const auto limite = LimiteTcp(esperaMs);
    IniciaWinsock(destino);
    ADDRINFOW dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    dica.ai_protocol = IPPROTO_TCP;
    // No AI_ADDRCONFIG: Windows does not count loopback as configured, so on a PC without a
    // network "localhost" (the ERP's server on the same PC) would not resolve. Nor
    // AI_NUMERICSERV, which Windows does not list among its flags: a port given as digits is
    // never looked up anyway.
    dica.ai_flags = 0;
    struct TResolvido {
        int r = 0;
        ADDRINFOW* lista = nullptr;
    };
    // An address written as one needs no lookup, nor a thread for it.
    TResolvido res;
    ADDRINFOW numerica = dica;
    numerica.ai_flags |= AI_NUMERICHOST;
    res.r = GetAddrInfoW(Largo(host).c_str(), std::to_wstring(porta).c_str(), &numerica, &res.lista);
    // The wide call: a host name with accents reaches the resolver as it was typed.
    if (res.r != 0) res = ResolveNoPrazo<TResolvido>(
        [nome = Largo(host), servico = std::to_wstring(porta), dica] {
            TResolvido v;
            v.r = GetAddrInfoW(nome.c_str(), servico.c_str(), &dica, &v.lista);
            return v;
        },
        [](TResolvido& v) {
            if (v.r == 0 && v.lista) FreeAddrInfoW(v.lista);
        },
        limite, destino);
    const int r = res.r;
    ADDRINFOW* lista = res.lista;
    if (r != 0) {
        if (r == WSAHOST_NOT_FOUND || r == WSANO_DATA || r == WSANO_RECOVERY)
            FalhaTcp(TFalha::HostDesconhecido, destino, TCP_HOST_DESCONHECIDO);
        FalhaTcp(TFalha::Outra, destino, TcpNaoResolvido(TextoDoSistema(static_cast<DWORD>(r))));
    }
    const std::unique_ptr<ADDRINFOW, decltype(&FreeAddrInfoW)> dono(lista, FreeAddrInfoW);
    TTentativasTcp tentativas;
    for (ADDRINFOW* a = lista; a; a = a->ai_next) {
        // Not inherited: a process the agent starts must not keep the ERP's connection open.
        const SOCKET s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
        if (s == INVALID_SOCKET) {
            tentativas.Registra(TFalha::Outra, TcpFalhaConectar(TextoDoSistema(static_cast<DWORD>(WSAGetLastError()))));
            continue;
        }
        TConexaoTcp conexao(static_cast<TSoquete>(s), destino);  // closes the socket on every way out
        u_long naoBloqueia = 1;
        int erro = 0;
        if (ioctlsocket(s, FIONBIO, &naoBloqueia) != 0) {
            erro = WSAGetLastError();
        } else if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            erro = WSAGetLastError();
            if (erro == WSAEWOULDBLOCK) {
                // A connect that failed shows in the error set, one that succeeded in the
                // write set; SO_ERROR tells them apart either way.
                int n = sizeof erro;
                if (!Espera(s, true, limite, destino)) erro = WSAETIMEDOUT;
                else if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&erro), &n) != 0) erro = WSAGetLastError();
            }
        }
        if (erro == 0) {
            const BOOL um = TRUE;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&um), sizeof um);
            return conexao;
        }
        RegistraFalhaConexao(tentativas, erro);
        if (RestanteMs(limite) == 0) break;
    }
    tentativas.Falha(destino);
}

void TConexaoTcp::Envia(const void* dados, size_t tam, int esperaMs) {
    if (soquete_ == INVALIDO) FalhaTcp(TFalha::Encerrada, destino_, TCP_FECHADA);
    const SOCKET s = static_cast<SOCKET>(soquete_);
    const auto limite = LimiteTcp(esperaMs);
    auto p = static_cast<const char*>(dados);
    while (tam > 0) {
        const int n = send(s, p, static_cast<int>(std::min<size_t>(tam, INT_MAX)), 0);
        if (n > 0) {
            p += n;
            tam -= static_cast<size_t>(n);
            continue;
        }
        const int e = n == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
        if (e == WSAEWOULDBLOCK) {
            if (!Espera(s, true, limite, destino_)) FalhaTcp(TFalha::TempoEsgotado, destino_, TCP_TEMPO_ENVIAR);
            continue;
        }
        if (Encerrada(e)) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        FalhaTcp(TFalha::Outra, destino_, TcpFalhaEnviar(TextoDoSistema(static_cast<DWORD>(e))));
    }
}

size_t TConexaoTcp::Recebe(void* dados, size_t max, int esperaMs) {
    if (soquete_ == INVALIDO) FalhaTcp(TFalha::Encerrada, destino_, TCP_FECHADA);
    // recv of nothing gives 0, which would read as the peer's end.
    if (max == 0) return 0;
    const SOCKET s = static_cast<SOCKET>(soquete_);
    const auto limite = LimiteTcp(esperaMs);
    for (;;) {
        const int n = recv(s, static_cast<char*>(dados), static_cast<int>(std::min<size_t>(max, INT_MAX)), 0);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        const int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK) {
            if (!Espera(s, false, limite, destino_)) FalhaTcp(TFalha::TempoEsgotado, destino_, TcpTempoReceber(esperaMs));
            continue;
        }
        if (Encerrada(e)) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        FalhaTcp(TFalha::Outra, destino_, TcpFalhaReceber(TextoDoSistema(static_cast<DWORD>(e))));
    }
}
