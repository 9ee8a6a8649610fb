/*
 * Gives tests real Linux faults to run against: child processes that can be signalled and timed,
 * bind and tmpfs mounts, a raw HTTP peer whose behaviour the test supplies, and a private Firebird
 * server that can be killed, frozen and restarted. Each is an object whose destructor undoes what
 * it set up. The mounts rely on the process having a mount namespace of its own, taken during
 * static initialisation.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include "platform/InstanciaUnica.h"
#include "platform/linux/InstanciaUnica.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

// The test process gets a mount namespace of its own before any thread exists, so the
// tmpfs mounts of a test vanish with it, whatever way it ends.
bool NamespacePrivado() {
    // A function static runs this once, whoever asks first, even another file's static
    // initialiser. Later calls get the stored answer, so a failure (unshare needs root's
    // privileges) is not retried.
    static const bool ok = [] {
        if (unshare(CLONE_NEWNS) != 0) return false;
        // The new namespace starts with the old one's propagation: where / is shared, mounts made
        // here would show up outside too. MS_REC extends the change to the mounts below /.
        return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}
const bool namespaceNaPartida = NamespacePrivado();

// Port 0 lets the kernel pick a free port, read back by getsockname. The socket is closed again,
// so the number is not reserved: another process can take it before the caller does.
int PortaLivre() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        throw std::runtime_error("bind falhou");
    }
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

std::string Comando(const std::string& cmd, int& status) {
    std::string saida;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("popen falhou: " + cmd);
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) saida.append(buf, n);
    status = ::pclose(p);
    return saida;
}

}  // namespace

bool NamespaceMontagemPrivado() { return NamespacePrivado(); }

// ---------------------------------------------------------------- processes

TProcessoTeste::TProcessoTeste(const std::string& exe, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::string& entrada) {
    // Close-on-exec drops the child's spare pipe ends at execve, while the copies dup2 makes on 0,
    // 1 and 2 stay open. If the child kept in[1], it would not see the end of its own input.
    int o[2], e[2], in[2];
    if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    // Both arrays are built before fork, because allocating in the child of a process with threads
    // can deadlock. `env` is the child's whole environment, and execve does no PATH search for
    // `exe`.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork falhou");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(o[1], 1);
        ::dup2(e[1], 2);
        // Its own process group, so a signal to the test never reaches it by accident.
        ::setpgid(0, 0);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    ::close(in[0]);
    // Small texts only: the pipe holds them whole, so the write never waits for the child.
    if (!entrada.empty() && ::write(in[1], entrada.data(), entrada.size()) < 0) {
    }
    ::close(in[1]);
    out_ = o[0];
    err_ = e[0];
}

TProcessoTeste::~TProcessoTeste() {
    if (pid_ > 0 && !terminou_) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
}

// One round: waits up to `ms` for output, then takes at most 8192 bytes from each ready pipe.
// POLLHUP counts as ready, so what a finished child left behind is still read.
void TProcessoTeste::Ler(int ms) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0) return;
    char buf[8192];
    for (int i = 0; i < 2; ++i)
        if (p[i].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? saida : erros).append(buf, size_t(n));
        }
}

// Reads output while it waits, so a talkative child does not block on a full pipe. On timeout it
// returns -1 and leaves the child running, so it can be called again; once the child is reaped,
// later calls return the stored code.
int TProcessoTeste::Esperar(int ms) {
    if (terminou_) return codigo_;
    auto fim = Relogio::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Ler(10);
        int st = 0;
        rusage ru{};
        pid_t r = ::wait4(pid_, &st, WNOHANG, &ru);
        if (r == pid_) {
            terminou_ = true;
            picoKb_ = ru.ru_maxrss;
            // The exit can be noticed before the last output is read. The rounds are bounded, as a
            // grandchild holding the pipes open would otherwise put off the end indefinitely.
            for (int i = 0; i < 50; ++i) Ler(2);
            // A death by signal is reported as shells do: SIGKILL, 9, gives 137. A failed execve
            // shows up as 127.
            codigo_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return codigo_;
        }
        if (Relogio::now() > fim) return -1;
    }
}

void TProcessoTeste::Sinal(int sig) {
    // Once the child is reaped its pid may belong to another process, so no signal is sent then.
    if (!terminou_) ::kill(pid_, sig);
}

void TProcessoTeste::Matar() {
    Sinal(SIGKILL);
    Esperar(10000);
}

// ---------------------------------------------------------------- private single-copy lock

TTravaPrivada::TTravaPrivada(const std::string& arquivo) : arquivo_(arquivo), alvo_(ArquivoTrava()) {
    (void)namespaceNaPartida;
    if (!NamespacePrivado()) throw std::runtime_error("trava privada: sem namespace de montagem proprio (root?)");
    // Both ends must exist for a bind mount; the user's own lock file is made by the agent's
    // own code (a real agent running now only makes this attempt find it taken).
    TInstanciaUnica().Adquirir();
    fs::create_directories(fs::path(alvo_).parent_path());
    fs::create_directories(fs::path(arquivo_).parent_path());
    for (const std::string& a : {alvo_, arquivo_}) {
        int fd = ::open(a.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw std::runtime_error("trava privada: " + a + ": " + std::strerror(errno));
        ::close(fd);
    }
    // From here on, opening alvo_ in this process or in children it starts reaches the private
    // file, so a lock taken there does not meet one taken outside the namespace.
    if (::mount(arquivo_.c_str(), alvo_.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("trava privada: bind de " + arquivo_ + " em " + alvo_ + ": " + std::strerror(errno));
}

// MNT_DETACH takes the mount out of the tree at once even while a file in it is open, where a
// plain unmount would fail as busy.
TTravaPrivada::~TTravaPrivada() { ::umount2(alvo_.c_str(), MNT_DETACH); }

TSobreposicao::TSobreposicao(const std::string& origem, const std::string& alvo) : alvo_(alvo) {
    if (!NamespacePrivado()) throw std::runtime_error("sobreposicao: sem namespace de montagem proprio (root?)");
    if (::mount(origem.c_str(), alvo.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("sobreposicao: bind de " + origem + " em " + alvo + ": " + std::strerror(errno));
}

TSobreposicao::~TSobreposicao() { ::umount2(alvo_.c_str(), MNT_DETACH); }

// ---------------------------------------------------------------- tmpfs

TTmpfs::TTmpfs(const std::string& pasta, size_t bytes) : pasta_(pasta), bytes_(bytes) {
    fs::create_directories(pasta);
    (void)namespaceNaPartida;
    const std::string op = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", pasta.c_str(), "tmpfs", MS_NOSUID, op.c_str()) != 0)
        throw std::runtime_error("mount tmpfs em " + pasta + " falhou: " + std::strerror(errno) +
                                 (NamespacePrivado() ? "" : " (sem namespace proprio)"));
    montado_ = true;
}

TTmpfs::~TTmpfs() {
    if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
}

void TTmpfs::SomenteLeitura(bool ro) {
    const std::string op = "size=" + std::to_string(bytes_);
    // The remount keeps the files. The kernel refuses to go read-only while a file there is open
    // for writing, and that throws.
    if (::mount(nullptr, pasta_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | (ro ? MS_RDONLY : 0), op.c_str()) != 0)
        throw std::runtime_error(std::string("remount falhou: ") + std::strerror(errno));
}

void TTmpfs::Encher() {
    int fd = ::open((pasta_ + "/.enchimento").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("enchimento: " + std::string(std::strerror(errno)));
    std::string bloco(4096, 'x');
    // Whole blocks until one is refused, then single bytes to use up what is left, until the
    // filler file cannot grow by even one byte.
    while (::write(fd, bloco.data(), bloco.size()) > 0) {
    }
    while (::write(fd, bloco.data(), 1) > 0) {
    }
    ::close(fd);
}

void TTmpfs::Esvaziar() { ::unlink((pasta_ + "/.enchimento").c_str()); }

// ---------------------------------------------------------------- raw HTTP peer

TServidorBruto::TServidorBruto(TComportamento comportamento) : comportamento_(std::move(comportamento)) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int um = 1;
    ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 16) != 0)
        throw std::runtime_error("servidor bruto: bind/listen");
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    aceita_ = std::thread([this] {
        while (!parar_) {
            pollfd p{escuta_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            ++conexoes_;
            std::lock_guard<std::mutex> g(m_);
            conexoesThreads_.emplace_back([this, c] {
                std::string pedido;
                char buf[4096];
                auto fim = Relogio::now() + std::chrono::seconds(5);
                while (pedido.find("\r\n\r\n") == std::string::npos && Relogio::now() < fim && !parar_) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 50) <= 0) continue;
                    ssize_t r = ::recv(c, buf, sizeof buf, 0);
                    if (r <= 0) break;
                    pedido.append(buf, size_t(r));
                }
                // The request may be incomplete: reading stops after 5 seconds, when the peer
                // closes or when parar_ is set. The behaviour has to return once parar_ is set, or
                // the join in Parar waits for it; closing the socket is left to this thread.
                comportamento_(c, pedido, parar_);
                ::close(c);
            });
        }
    });
}

TServidorBruto::~TServidorBruto() { Parar(); }

void TServidorBruto::Parar() {
    // The exchange lets a second call, such as the destructor's after an explicit one, return at
    // once. The accept thread is joined first, so no connection thread is added while the list is
    // being joined.
    if (parar_.exchange(true)) return;
    if (aceita_.joinable()) aceita_.join();
    std::lock_guard<std::mutex> g(m_);
    for (auto& t : conexoesThreads_)
        if (t.joinable()) t.join();
    ::close(escuta_);
}

void TServidorBruto::LerCorpo(int fd, const std::string& pedido, int ms) {
    size_t fimCab = pedido.find("\r\n\r\n");
    if (fimCab == std::string::npos) return;
    std::string cab = pedido.substr(0, fimCab);
    for (char& c : cab) c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t p = cab.find("content-length:");
    if (p == std::string::npos) return;
    long long total = std::atoll(cab.c_str() + p + 15);
    // Part of the body may have come with the headers: with the blank line found at 100 and 150
    // bytes in `pedido`, 150 - 100 - 4 = 46 are already here. The rest is read and discarded.
    long long tem = static_cast<long long>(pedido.size() - fimCab - 4);
    char buf[65536];
    auto fim = Relogio::now() + std::chrono::milliseconds(ms);
    while (tem < total && Relogio::now() < fim) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, 50) <= 0) continue;
        ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r <= 0) return;
        tem += r;
    }
}

bool TServidorBruto::Escrever(int fd, const std::string& bytes) {
    size_t feito = 0;
    while (feito < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + feito, bytes.size() - feito, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        feito += size_t(n);
    }
    return true;
}

// ---------------------------------------------------------------- private Firebird server

TFbPrivado::TFbPrivado() {
    raiz_ = TempDirNovo("vendrill-fbprivado-");
    porta = std::to_string(PortaLivre());
    senha = "fb-privada-" + porta;
    host = "127.0.0.1";
    dir = raiz_ + "/srv/data";
    int st = 0;
    std::string saida = Comando("VENDRILL_FB_SO_PRINCIPAL=1 VENDRILL_FB_PORT=" + porta + " VENDRILL_FB_SENHA='" + senha + "' '" VENDRILL_SOURCE_DIR
                                "/scripts/fbserver' start '" + raiz_ + "/srv' 2>&1",
                                st);
    if (st != 0) throw std::runtime_error("servidor Firebird privado nao subiu: " + saida);
    // The names of this run's series: a 4.0 run's own server is a 4.0 one (scripts/fbserver
    // reads VENDRILL_FB_VERSAO from the environment it inherits).
    for (const auto& [resto, valor] : std::map<std::string, std::string>{
             {"HOST", host}, {"PORT", porta}, {"SENHA", senha}, {"DIR", dir}}) {
        const std::string v = NomeVariavelServidorFb(resto);
        const char* a = std::getenv(v.c_str());
        // The "\x01" marker stands for a variable that was not set, which the destructor must
        // unset again; an empty value is restored as empty.
        antes_[v] = a ? a : std::string("\x01");
        setenv(v.c_str(), valor.c_str(), 1);
    }
}

TFbPrivado::~TFbPrivado() {
    int st = 0;
    Comando("'" VENDRILL_SOURCE_DIR "/scripts/fbserver' stop '" + raiz_ + "/srv' 2>&1", st);
    for (auto& [v, a] : antes_) {
        if (a == "\x01") unsetenv(v.c_str());
        else setenv(v.c_str(), a.c_str(), 1);
    }
    RemoverArvore(raiz_);
}

// Read from the file on each call, as a restart can change the pid. A missing or unreadable file
// gives 0, which callers must not signal: kill with pid 0 hits the caller's own process group.
int TFbPrivado::Pid() const {
    std::ifstream f(raiz_ + "/srv/server.pid");
    int p = 0;
    f >> p;
    return p;
}

void TFbPrivado::Matar() {
    const pid_t p = Pid();
    if (p <= 0) return;
    ::kill(p, SIGKILL);
    auto fim = Relogio::now() + std::chrono::seconds(10);
    while (Relogio::now() < fim) {
        std::ifstream s("/proc/" + std::to_string(p) + "/stat");
        std::string linha;
        if (!std::getline(s, linha)) break;
        // The state letter follows the command name, which may itself hold spaces or parentheses,
        // so the last ')' is the anchor: in "812 (firebird) Z 1" it is at 13 and the state at 15.
        // A zombie counts as dead, since its entry stays until its parent reaps it.
        size_t fp = linha.rfind(')');
        if (fp != std::string::npos && fp + 2 < linha.size() && linha[fp + 2] == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A stopped server keeps its sockets: the kernel still completes new connections up to the
// backlog, but nothing answers, so clients see a hang and not a refusal.
void TFbPrivado::Suspender() {
    if (const pid_t p = Pid(); p > 0) ::kill(p, SIGSTOP);
}

void TFbPrivado::Retomar() {
    if (const pid_t p = Pid(); p > 0) ::kill(p, SIGCONT);
}

void TFbPrivado::Reiniciar() {
    Sobe();
}

void TFbPrivado::Sobe() {
    int st = 0;
    std::string saida = Comando("VENDRILL_FB_SENHA='" + senha + "' '" VENDRILL_SOURCE_DIR "/scripts/fbserver' reinicia '" + raiz_ +
                                "/srv' 2>&1",
                                st);
    if (st != 0) throw std::runtime_error("servidor Firebird privado nao voltou: " + saida);
}

