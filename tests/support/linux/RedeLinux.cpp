#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include "support/RedeTeste.h"

namespace {

[[noreturn]] void Falha(const std::string& oque) {
    throw std::runtime_error("soquete de teste: " + oque + ": " + std::strerror(errno));
}

bool Espera(int s, short eventos, int ms) {
    pollfd p{s, eventos, 0};
    int r;
    // A signal restarts the wait with the full time. A hang-up or error also ends poll with a
    // positive result, and the recv that follows reports it.
    while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {}
    if (r < 0) Falha("poll");
    return r > 0;
}

// A TCP socket of 127.0.0.1 on a port the system chooses; listening when `escuta`.
int Vincula(bool escuta, uint16_t& porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) Falha("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (escuta && ::listen(s, 8) != 0) ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        // close may change errno, and Falha builds its message from it.
        const int e = errno;
        ::close(s);
        errno = e;
        Falha("bind/listen");
    }
    porta = ntohs(a.sin_port);
    return s;
}

}  // namespace

TParTcp::~TParTcp() { Fecha(); }

void TParTcp::Fecha() {
    if (s_ >= 0) ::close(static_cast<int>(s_));
    s_ = -1;
}

void TParTcp::Reseta() {
    // Lingering on with zero seconds makes close drop unsent data and send a reset instead of the
    // normal end.
    linger l{1, 0};
    ::setsockopt(static_cast<int>(s_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Fecha();
}

std::string TParTcp::Recebe(size_t n, int ms) {
    std::string r;
    char buf[65536];
    while (r.size() < n) {
        if (!Espera(static_cast<int>(s_), POLLIN, ms)) throw std::runtime_error("soquete de teste: nada chegou a tempo");
        // Asking for no more than is missing leaves later bytes in the socket for the next call.
        // The limit `ms` applies to each wait, not to the whole read.
        const ssize_t k = ::recv(static_cast<int>(s_), buf, std::min(sizeof buf, n - r.size()), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) Falha("recv");
        if (k == 0) throw std::runtime_error("soquete de teste: o cliente encerrou a conexão");
        r.append(buf, static_cast<size_t>(k));
    }
    return r;
}

TParTcp TParTcp::Conecta(uint16_t porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) Falha("socket");
    TParTcp par(s);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(porta);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Falha("connect");
    return par;
}

// Returns false when the peer ended the connection or recv failed. A timeout returns true with
// `dados` unchanged, so true does not mean that bytes arrived.
bool TParTcp::RecebeParte(std::string& dados, int ms) {
    if (!Espera(static_cast<int>(s_), POLLIN, ms)) return true;
    char buf[65536];
    ssize_t k;
    while ((k = ::recv(static_cast<int>(s_), buf, sizeof buf, 0)) < 0 && errno == EINTR) {}
    if (k <= 0) return false;
    dados.append(buf, static_cast<size_t>(k));
    return true;
}

void TParTcp::EncerraEnvio() { ::shutdown(static_cast<int>(s_), SHUT_WR); }

void TParTcp::Envia(const std::string& bytes) {
    for (size_t feito = 0; feito < bytes.size();) {
        const ssize_t k = ::send(static_cast<int>(s_), bytes.data() + feito, bytes.size() - feito, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) Falha("send");
        feito += static_cast<size_t>(k);
    }
}

TEscutaTcp::TEscutaTcp() { s_ = Vincula(true, porta_); }

TEscutaTcp::~TEscutaTcp() { ::close(static_cast<int>(s_)); }

TParTcp TEscutaTcp::Aceita(int ms) {
    if (!Espera(static_cast<int>(s_), POLLIN, ms)) throw std::runtime_error("soquete de teste: nenhuma conexão chegou");
    const int c = ::accept4(static_cast<int>(s_), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) Falha("accept");
    return TParTcp(c);
}

bool TEscutaTcp::Pendente(int ms) { return Espera(static_cast<int>(s_), POLLIN, ms); }

// The port is bound without listening and released again, so a connection to it is refused unless
// another program takes it meanwhile.
uint16_t TEscutaTcp::PortaSemServidor() {
    uint16_t porta = 0;
    ::close(Vincula(false, porta));
    return porta;
}
