// bench_proxy_atraso PORTFILE DEST_PORT DELAY_MS: a TCP relay on 127.0.0.1 that stands for
// the distance between an office and its accountant's portal. It listens at a free port
// (written to PORTFILE), opens a connection to 127.0.0.1:DEST_PORT for each one it accepts,
// and passes every byte on in both directions DELAY_MS after it arrived: each chunk read is
// stamped with its arrival time and written when that time plus the delay has come, so
// order and bandwidth are kept and only latency is added (a round trip costs 2 x DELAY_MS).
// The client's connect completes at once on loopback, where a real one takes a round trip
// for the handshake: so nothing the client sends on a new connection leaves before one
// round trip after it was accepted, and a connection costs what it costs over the distance.
// An end of stream travels the same way (as a half close), and a reset closes both sides.
// One thread, epoll; a benchmark tool, not part of the agent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using relogio = std::chrono::steady_clock;

// A direction stops reading while this much waits to be written, so that a receiver that
// does not read cannot make the relay hold everything in memory.
constexpr size_t MAX_FILA = 8u << 20;

struct TPedaco {
    relogio::time_point hora;  // when it may go out
    std::string dados;
    size_t feito = 0;
    bool fim = false;  // end of stream: the other side is half closed instead
};

struct TSentido {
    int de = -1, para = -1;
    relogio::time_point aberto{};  // nothing read leaves before this, plus the delay
    std::deque<TPedaco> fila;
    size_t bytes = 0;
    bool leuFim = false;     // `de` gave its end of stream
    bool terminou = false;   // and it reached `para`
    bool bloqueado = false;  // `para` could not take more; waiting for EPOLLOUT
};

struct TPar {
    int cli = -1, srv = -1;
    TSentido ida, volta;  // client -> portal, portal -> client
    bool fechado = false;
};

int g_ep = -1;
std::unordered_map<int, std::shared_ptr<TPar>> g_fds;
relogio::duration g_atraso;

void Fecha(const std::shared_ptr<TPar>& p) {
    if (p->fechado) return;
    p->fechado = true;
    for (int fd : {p->cli, p->srv}) {
        epoll_ctl(g_ep, EPOLL_CTL_DEL, fd, nullptr);
        g_fds.erase(fd);
        close(fd);
    }
}

// What each socket of the pair waits for: reading while its direction is open and not
// full, writing while a due chunk could not all go out. A socket closed both ways (its end
// read, ours passed on) reports EPOLLHUP whatever it is asked for, and nothing more can
// happen on it: it leaves epoll, or the loop would spin until the other direction's end is
// due.
void Interesse(TPar& p) {
    auto eventos = [&](int fd, const TSentido& leitura, const TSentido& escrita) {
        if (leitura.leuFim && escrita.terminou) {
            epoll_ctl(g_ep, EPOLL_CTL_DEL, fd, nullptr);  // again each turn: ENOENT, harmless
            return;
        }
        epoll_event ev{};
        ev.events = 0;
        if (!leitura.leuFim && leitura.bytes < MAX_FILA) ev.events |= EPOLLIN;
        if (escrita.bloqueado) ev.events |= EPOLLOUT;
        ev.data.fd = fd;
        epoll_ctl(g_ep, EPOLL_CTL_MOD, fd, &ev);
    };
    eventos(p.cli, p.ida, p.volta);
    eventos(p.srv, p.volta, p.ida);
}

// Reads what `s.de` has; false when the connection broke.
bool Le(TSentido& s) {
    char buf[65536];
    while (!s.leuFim && s.bytes < MAX_FILA) {
        ssize_t n = read(s.de, buf, sizeof buf);
        if (n > 0) {
            s.fila.push_back({std::max(relogio::now(), s.aberto) + g_atraso, std::string(buf, static_cast<size_t>(n))});
            s.bytes += static_cast<size_t>(n);
        } else if (n == 0) {
            s.fila.push_back({std::max(relogio::now(), s.aberto) + g_atraso, {}, 0, true});
            s.leuFim = true;
        } else if (errno == EINTR) {
            continue;
        } else {
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
    return true;
}

// Writes every chunk whose time has come; false when the connection broke.
bool Escreve(TSentido& s, relogio::time_point agora) {
    s.bloqueado = false;
    while (!s.fila.empty() && s.fila.front().hora <= agora) {
        TPedaco& c = s.fila.front();
        if (c.fim) {
            shutdown(s.para, SHUT_WR);
            s.terminou = true;
            s.fila.pop_front();
            continue;
        }
        ssize_t n = send(s.para, c.dados.data() + c.feito, c.dados.size() - c.feito, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                s.bloqueado = true;
                return true;
            }
            return false;
        }
        c.feito += static_cast<size_t>(n);
        s.bytes -= static_cast<size_t>(n);
        if (c.feito == c.dados.size()) s.fila.pop_front();
    }
    return true;
}

void NaoBloqueia(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);  // the relay adds no waiting of its own
}

void Aceita(int escuta, int portaDestino) {
    while (true) {
        int cli = accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (cli < 0) return;
        int srv = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(portaDestino));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Loopback: the blocking connect is immediate.
        if (srv < 0 || connect(srv, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            if (srv >= 0) close(srv);
            close(cli);
            continue;
        }
        NaoBloqueia(cli);
        NaoBloqueia(srv);
        auto p = std::make_shared<TPar>();
        p->cli = cli;
        p->srv = srv;
        p->ida.de = p->volta.para = cli;
        p->ida.para = p->volta.de = srv;
        p->ida.aberto = relogio::now() + 2 * g_atraso;
        g_fds[cli] = p;
        g_fds[srv] = p;
        for (int fd : {cli, srv}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            epoll_ctl(g_ep, EPOLL_CTL_ADD, fd, &ev);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s ARQUIVO_DA_PORTA PORTA_DESTINO ATRASO_MS\n", argv[0]);
        return 2;
    }
    const int destino = std::atoi(argv[2]);
    g_atraso = std::chrono::milliseconds(std::atol(argv[3]));
    signal(SIGPIPE, SIG_IGN);

    int escuta = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int um = 1;
    setsockopt(escuta, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t t = sizeof a;
    if (bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(escuta, 128) != 0 ||
        getsockname(escuta, reinterpret_cast<sockaddr*>(&a), &t) != 0) {
        std::perror("escuta");
        return 1;
    }
    std::ofstream(argv[1]) << ntohs(a.sin_port) << "\n";

    g_ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = escuta;
    epoll_ctl(g_ep, EPOLL_CTL_ADD, escuta, &ev);

    epoll_event eventos[64];
    while (true) {
        // Sleep until the next chunk is due, rounded up to the next millisecond.
        int espera = -1;
        const auto agora = relogio::now();
        for (const auto& [fd, p] : g_fds) {
            for (const TSentido* s : {&p->ida, &p->volta}) {
                if (s->fila.empty() || s->bloqueado) continue;
                auto falta = std::chrono::ceil<std::chrono::milliseconds>(s->fila.front().hora - agora).count();
                if (falta < 0) falta = 0;
                if (espera < 0 || falta < espera) espera = static_cast<int>(falta);
            }
        }
        int n = epoll_wait(g_ep, eventos, 64, espera);
        if (n < 0 && errno != EINTR) {
            std::perror("epoll_wait");
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = eventos[i].data.fd;
            if (fd == escuta) {
                Aceita(escuta, destino);
                continue;
            }
            auto it = g_fds.find(fd);
            if (it == g_fds.end()) continue;
            std::shared_ptr<TPar> p = it->second;
            TSentido& leitura = fd == p->cli ? p->ida : p->volta;
            if ((eventos[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !Le(leitura)) Fecha(p);
        }
        // Every pair: due chunks out, then what each socket waits for.
        const auto depois = relogio::now();
        std::deque<std::shared_ptr<TPar>> pares;
        for (const auto& [fd, p] : g_fds)
            if (fd == p->cli) pares.push_back(p);
        for (const auto& p : pares) {
            if (!Escreve(p->ida, depois) || !Escreve(p->volta, depois)) {
                Fecha(p);
                continue;
            }
            if (p->ida.terminou && p->volta.terminou) {
                Fecha(p);
                continue;
            }
            Interesse(*p);
        }
    }
}
