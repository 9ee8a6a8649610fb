#include "platform/Tcp.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Interrupcao.h"
#include "platform/TcpComum.h"

namespace {

using TFalha = TConexaoTcp::TFalha;

std::string TextoErrno(int e) {
    char buf[256];
    // The GNU strerror_r returns its text, which may not be in buf.
    return strerror_r(e, buf, sizeof buf);
}

// Waits for `eventos` on `s` until `limite`: true when they came (or an error or hang-up,
// which the next call on the socket reports), false when the time ran out.
// The wait is cut in slices, so that a request to end the process is seen within one.
bool Espera(int s, short eventos, TRelogioTcp::time_point limite, const std::string& destino) {
    for (;;) {
        if (InterrupcaoPedida()) FalhaTcp(TFalha::Interrompida, destino, TCP_INTERROMPIDA);
        pollfd p{s, eventos, 0};
        const int resta = RestanteMs(limite);
        const int r = poll(&p, 1, resta < INTERRUPCAO_FATIA_MS ? resta : INTERRUPCAO_FATIA_MS);
        if (r > 0) return true;
        if (r == 0) {
            if (RestanteMs(limite) == 0) return false;
            continue;
        }
        // An interrupted wait goes on with what is left of the deadline.
        if (errno != EINTR) FalhaTcp(TFalha::Outra, destino, "falha ao esperar pela rede: " + TextoErrno(errno));
    }
}

// The kind and text of a failed connect.
void RegistraFalhaConexao(TTentativasTcp& tentativas, int erro) {
    if (erro == ECONNREFUSED) tentativas.Registra(TFalha::Recusada, TCP_RECUSADA);
    else if (erro == ETIMEDOUT) tentativas.Registra(TFalha::TempoEsgotado, TCP_TEMPO_CONECTAR);
    else tentativas.Registra(TFalha::Outra, TcpFalhaConectar(TextoErrno(erro)));
}

}  // namespace

void TConexaoTcp::Fecha() noexcept {
    if (soquete_ == INVALIDO) return;
    ::close(static_cast<int>(soquete_));
    soquete_ = INVALIDO;
}

TConexaoTcp TConexaoTcp::Conecta(const std::string& host, uint16_t porta, int esperaMs) {
    const std::string destino = DestinoTcp(host, porta);
    const auto limite = LimiteTcp(esperaMs);
    addrinfo dica{};
    dica.ai_family = AF_UNSPEC;
    dica.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: it ignores loopback, so on a machine whose only other addresses are
    // IPv4 it turns "::1" into an unknown host. An address of a family the machine cannot
    // reach fails at once in the loop below, and the next one is tried.
    dica.ai_flags = AI_NUMERICSERV;
    struct TResolvido {
        int r = 0;
        int erro = 0;  // errno, for EAI_SYSTEM
        addrinfo* lista = nullptr;
    };
    const std::string servico = std::to_string(porta);
    // An address written as one needs no lookup, nor a thread for it.
    TResolvido res;
    addrinfo numerica = dica;
    numerica.ai_flags |= AI_NUMERICHOST;
    res.r = getaddrinfo(host.c_str(), servico.c_str(), &numerica, &res.lista);
    if (res.r != 0) res = ResolveNoPrazo<TResolvido>(
        [host, servico, dica] {
            TResolvido v;
            v.r = getaddrinfo(host.c_str(), servico.c_str(), &dica, &v.lista);
            v.erro = errno;
            return v;
        },
        [](TResolvido& v) {
            if (v.r == 0 && v.lista) freeaddrinfo(v.lista);
        },
        limite, destino);
    const int r = res.r;
    addrinfo* lista = res.lista;
    errno = res.erro;
    if (r != 0) {
        if (r == EAI_NONAME || r == EAI_NODATA || r == EAI_FAIL) FalhaTcp(TFalha::HostDesconhecido, destino, TCP_HOST_DESCONHECIDO);
        FalhaTcp(TFalha::Outra, destino, TcpNaoResolvido(r == EAI_SYSTEM ? TextoErrno(errno) : gai_strerror(r)));
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> dono(lista, freeaddrinfo);
    TTentativasTcp tentativas;
    for (addrinfo* a = lista; a; a = a->ai_next) {
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            tentativas.Registra(TFalha::Outra, TcpFalhaConectar(TextoErrno(errno)));
            continue;
        }
        TConexaoTcp conexao(static_cast<TSoquete>(s), destino);  // closes the socket on every way out
        int erro = 0;
        if (::connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            erro = errno;
            if (erro == EINPROGRESS) {
                socklen_t n = sizeof erro;
                if (!Espera(s, POLLOUT, limite, destino)) erro = ETIMEDOUT;
                else if (getsockopt(s, SOL_SOCKET, SO_ERROR, &erro, &n) != 0) erro = errno;
            }
        }
        if (erro == 0) {
            const int um = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
            return conexao;
        }
        RegistraFalhaConexao(tentativas, erro);
        if (RestanteMs(limite) == 0) break;
    }
    tentativas.Falha(destino);
}

void TConexaoTcp::Envia(const void* dados, size_t tam, int esperaMs) {
    if (soquete_ == INVALIDO) FalhaTcp(TFalha::Encerrada, destino_, TCP_FECHADA);
    const int s = static_cast<int>(soquete_);
    const auto limite = LimiteTcp(esperaMs);
    auto p = static_cast<const char*>(dados);
    while (tam > 0) {
        const ssize_t n = ::send(s, p, tam, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            tam -= static_cast<size_t>(n);
            continue;
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            if (!Espera(s, POLLOUT, limite, destino_)) FalhaTcp(TFalha::TempoEsgotado, destino_, TCP_TEMPO_ENVIAR);
            continue;
        }
        if (e == EPIPE || e == ECONNRESET) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        FalhaTcp(TFalha::Outra, destino_, TcpFalhaEnviar(TextoErrno(e)));
    }
}

size_t TConexaoTcp::Recebe(void* dados, size_t max, int esperaMs) {
    if (soquete_ == INVALIDO) FalhaTcp(TFalha::Encerrada, destino_, TCP_FECHADA);
    // recv of nothing gives 0, which would read as the peer's end.
    if (max == 0) return 0;
    const int s = static_cast<int>(soquete_);
    const auto limite = LimiteTcp(esperaMs);
    for (;;) {
        const ssize_t n = ::recv(s, dados, max, 0);
        if (n > 0) return static_cast<size_t>(n);
        if (n == 0) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            if (!Espera(s, POLLIN, limite, destino_)) FalhaTcp(TFalha::TempoEsgotado, destino_, TcpTempoReceber(esperaMs));
            continue;
        }
        if (e == ECONNRESET) FalhaTcp(TFalha::Encerrada, destino_, TCP_ENCERRADA);
        FalhaTcp(TFalha::Outra, destino_, TcpFalhaReceber(TextoErrno(e)));
    }
}
