#include "support/Falhas.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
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
#include <openssl/evp.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include "platform/InstanciaUnica.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

// The test process gets a mount namespace of its own before any thread exists, so the
// tmpfs mounts of a test vanish with it, whatever way it ends.
bool NamespacePrivado() {
    static const bool ok = [] {
        if (unshare(CLONE_NEWNS) != 0) return false;
        return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return ok;
}
const bool namespaceNaPartida = NamespacePrivado();

std::string Hex(const unsigned char* d, unsigned n) {
    static const char H[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        s += H[d[i] >> 4];
        s += H[d[i] & 15];
    }
    return s;
}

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

// ---------------------------------------------------------------- processes

TProcessoTeste::TProcessoTeste(const std::string& exe, const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
    int o[2], e[2];
    if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork falhou");
    if (pid_ == 0) {
        int nulo = ::open("/dev/null", O_RDONLY);
        ::dup2(nulo, 0);
        ::dup2(o[1], 1);
        ::dup2(e[1], 2);
        // Its own process group, so a signal to the test never reaches it by accident.
        ::setpgid(0, 0);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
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

bool TProcessoTeste::EsperarSaida(const std::string& trecho, int ms) {
    auto fim = Relogio::now() + std::chrono::milliseconds(ms);
    while (saida.find(trecho) == std::string::npos) {
        if (Relogio::now() > fim) return false;
        Ler(20);
    }
    return true;
}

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
            for (int i = 0; i < 50; ++i) Ler(2);
            codigo_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return codigo_;
        }
        if (Relogio::now() > fim) return -1;
    }
}

void TProcessoTeste::Sinal(int sig) {
    if (!terminou_) ::kill(pid_, sig);
}

bool TProcessoTeste::Vivo() { return Esperar(0) == -1; }

// ---------------------------------------------------------------- private single-copy lock

TTravaPrivada::TTravaPrivada(const std::string& arquivo) : arquivo_(arquivo), alvo_(TInstanciaUnica::ArquivoTrava()) {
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
    if (::mount(arquivo_.c_str(), alvo_.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("trava privada: bind de " + arquivo_ + " em " + alvo_ + ": " + std::strerror(errno));
}

TTravaPrivada::~TTravaPrivada() { ::umount2(alvo_.c_str(), MNT_DETACH); }

TAgenteTeste::TAgenteTeste(TAmbienteTeste& amb) : amb_(amb), trava_(amb.dir + "/trava/vendrill.lock") {
    const std::string origem = VENDRILL_BINARY_DIR "/src/shell/vendrill";
    std::error_code ec;
    fs::remove(amb.exe, ec);
    fs::create_hard_link(origem, amb.exe, ec);
    if (ec) fs::copy_file(origem, amb.exe, fs::copy_options::overwrite_existing);
    env = {"XDG_CONFIG_HOME=" + amb.dir + "/.config-usuario",
           "HOME=" + amb.dir, "PATH=/usr/bin:/bin", "LC_ALL=C"};
    // A sanitizer build of the agent reads its options (and the leak suppressions for the
    // Firebird client) from the same variables as the tests.
    for (const char* v : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* valor = std::getenv(v)) env.push_back(std::string(v) + "=" + valor);
}

std::unique_ptr<TProcessoTeste> TAgenteTeste::Inicia(const std::vector<std::string>& args) const {
    return std::make_unique<TProcessoTeste>(amb_.exe, args, env);
}

TAgenteTeste::TResultado TAgenteTeste::UmaVez(int ms) const {
    auto p = Inicia({"--once"});
    TResultado r;
    r.codigo = p->Esperar(ms);
    r.saida = p->saida;
    r.erros = p->erros;
    r.picoKb = p->PicoMemoriaKb();
    return r;
}

// ---------------------------------------------------------------- reference portal process

TPortalProcesso::TPortalProcesso(const std::string& chave, const std::string& pasta, int porta) : pasta_(pasta) {
    fs::create_directories(pasta);
    proc_ = std::make_unique<TProcessoTeste>(VENDRILL_BINARY_DIR "/tools/portal/vendrill-portal",
                                             std::vector<std::string>{"--key", chave, "--port",
                                                                      std::to_string(porta), "--dir", pasta},
                                             std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C"});
    const std::string marca = "http://127.0.0.1:";
    if (!proc_->EsperarSaida("/ guardando em", 15000))
        throw std::runtime_error("vendrill-portal nao subiu: " + proc_->saida + proc_->erros);
    porta_ = std::atoi(proc_->saida.c_str() + proc_->saida.find(marca) + marca.size());
}

TPortalProcesso::~TPortalProcesso() = default;

void TPortalProcesso::Pausar() { proc_->Sinal(SIGSTOP); }

void TPortalProcesso::Matar() {
    proc_->Sinal(SIGKILL);
    proc_->Esperar(10000);
}

size_t TPortalProcesso::Recebidos() const {
    std::ifstream f(pasta_ + "/recebidos.jsonl");
    size_t n = 0;
    std::string l;
    while (std::getline(f, l))
        if (!l.empty()) ++n;
    return n;
}

std::multiset<std::pair<std::string, std::string>> TPortalProcesso::ArquivosRecebidos() const {
    std::multiset<std::pair<std::string, std::string>> r;
    for (const auto& d : fs::directory_iterator(pasta_)) {
        if (!d.is_directory() || d.path().filename() == "lotes") continue;
        std::string rota = d.path().filename().string();
        for (char& c : rota)
            if (c == '-') c = '/';
        rota = "api/docs/" + rota + "/upload";
        for (const auto& a : fs::directory_iterator(d.path()))
            if (a.is_regular_file()) r.insert({rota, Sha1Arquivo(a.path().string())});
    }
    return r;
}

std::vector<std::string> TPortalProcesso::LinhasDeLote(const std::string& rota, const std::string& membro) const {
    std::string nome = rota.substr(std::strlen("api/docs/"));
    nome.resize(nome.size() - std::strlen("/upload"));
    for (char& c : nome)
        if (c == '/') c = '-';
    std::vector<std::string> r;
    std::ifstream f(pasta_ + "/lotes/" + nome + ".jsonl");
    std::string l;
    while (std::getline(f, l)) {
        auto j = nlohmann::json::parse(l, nullptr, false);
        if (!j.is_object() || !j.contains("rows")) continue;
        for (const auto& row : j["rows"]) {
            if (!row.contains(membro)) r.push_back("<ausente>");
            else r.push_back(row[membro].is_string() ? row[membro].get<std::string>() : row[membro].dump());
        }
    }
    return r;
}

// ---------------------------------------------------------------- digests and the store

std::string Sha1Texto(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha1(), nullptr);
    return Hex(d, n);
}

std::string Sha1Arquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw std::runtime_error("nao abriu " + caminho);
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha1(), nullptr);
    std::vector<char> buf(1 << 16);
    while (f) {
        f.read(buf.data(), std::streamsize(buf.size()));
        if (f.gcount() > 0) EVP_DigestUpdate(c, buf.data(), size_t(f.gcount()));
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(c, d, &n);
    EVP_MD_CTX_free(c);
    return Hex(d, n);
}

std::vector<std::string> ColunaSqlite(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        throw std::runtime_error("nao abriu " + db);
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* s = nullptr;
    std::vector<std::string> r;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::string e = sqlite3_errmsg(h);
        sqlite3_close(h);
        throw std::runtime_error("sqlite: " + e + " em " + sql);
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        r.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return r;
}

std::set<std::pair<std::string, std::string>> LinhasArquivos(const std::string& db) {
    std::set<std::pair<std::string, std::string>> r;
    for (const auto& l : ColunaSqlite(db, "select path || '|' || hash from arquivos")) {
        size_t b = l.find('|');
        r.insert({l.substr(0, b), l.substr(b + 1)});
    }
    return r;
}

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
    if (::mount(nullptr, pasta_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | (ro ? MS_RDONLY : 0), op.c_str()) != 0)
        throw std::runtime_error(std::string("remount falhou: ") + std::strerror(errno));
}

void TTmpfs::Encher() {
    int fd = ::open((pasta_ + "/.enchimento").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("enchimento: " + std::string(std::strerror(errno)));
    std::string bloco(4096, 'x');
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
                comportamento_(c, pedido, parar_);
                ::close(c);
            });
        }
    });
}

TServidorBruto::~TServidorBruto() { Parar(); }

void TServidorBruto::Parar() {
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
    std::string saida = Comando("VENDRILL_FB_PORT=" + porta + " VENDRILL_FB_SENHA='" + senha + "' '" VENDRILL_SOURCE_DIR
                                "/scripts/fbserver' start '" + raiz_ + "/srv' 2>&1",
                                st);
    if (st != 0) throw std::runtime_error("servidor Firebird privado nao subiu: " + saida);
    for (const char* v : {"VENDRILL_FB_HOST", "VENDRILL_FB_PORT", "VENDRILL_FB_SENHA", "VENDRILL_FB_DIR"}) {
        const char* a = std::getenv(v);
        antes_[v] = a ? a : std::string("\x01");
    }
    setenv("VENDRILL_FB_HOST", host.c_str(), 1);
    setenv("VENDRILL_FB_PORT", porta.c_str(), 1);
    setenv("VENDRILL_FB_SENHA", senha.c_str(), 1);
    setenv("VENDRILL_FB_DIR", dir.c_str(), 1);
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

pid_t TFbPrivado::Pid() const {
    std::ifstream f(raiz_ + "/srv/server.pid");
    pid_t p = 0;
    f >> p;
    return p;
}

void TFbPrivado::Matar() {
    pid_t p = Pid();
    if (p <= 0) return;
    ::kill(p, SIGKILL);
    auto fim = Relogio::now() + std::chrono::seconds(10);
    while (Relogio::now() < fim) {
        std::ifstream s("/proc/" + std::to_string(p) + "/stat");
        std::string linha;
        if (!std::getline(s, linha)) break;
        size_t fp = linha.rfind(')');
        if (fp != std::string::npos && fp + 2 < linha.size() && linha[fp + 2] == 'Z') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TFbPrivado::Reiniciar() {
    Sobe();
}

void TFbPrivado::Sobe() {
    const std::string r = raiz_ + "/srv";
    int st = 0;
    std::string saida = Comando(
        "export FIREBIRD='" + r + "' FIREBIRD_LOCK='" + r + "/lock' FIREBIRD_TMP='" + r + "/tmp'; "
        "(setsid /usr/sbin/firebird > '" + r + "/server.out' 2>&1 < /dev/null & echo $! > '" + r + "/server.pid'); "
        "unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP; "
        "for i in $(seq 100); do fbsvcmgr 127.0.0.1/" + porta + ":service_mgr user SYSDBA password '" + senha +
        "' info_server_version >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1",
        st);
    if (st != 0) throw std::runtime_error("servidor Firebird privado nao voltou: " + saida);
}

// ---------------------------------------------------------------- secrets

std::string TodosOsLogs(const std::string& pastaApp) {
    std::string t;
    std::error_code ec;
    if (!fs::exists(pastaApp + "/LOG", ec)) return t;
    for (const auto& e : fs::recursive_directory_iterator(pastaApp + "/LOG", ec))
        if (e.is_regular_file()) t += "== " + e.path().string() + "\n" + LerArquivo(e.path().string());
    return t;
}

::testing::AssertionResult SemSegredos(const std::string& pastaApp, const std::vector<std::string>& segredos,
                                       const std::vector<std::pair<std::string, std::string>>& textos) {
    std::vector<std::pair<std::string, std::string>> onde = textos;
    std::error_code ec;
    // Everything the agent wrote in its folder but the settings file (where the passwords
    // are put by hand) and the per-user protection key.
    for (auto it = fs::recursive_directory_iterator(pastaApp, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.filename() == ".config-usuario" || p.filename() == "xml" || p.filename() == "portal") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        if (p.extension() == ".ini" || p.filename() == "vendrill" || fs::file_size(p, e2) > (64u << 20)) continue;
        onde.push_back({p.string(), LerArquivo(p.string())});
    }
    std::string falhas;
    for (const auto& s : segredos) {
        if (s.empty()) continue;
        for (const auto& [nome, texto] : onde)
            if (texto.find(s) != std::string::npos) falhas += "\n  segredo \"" + s + "\" em " + nome;
    }
    if (!falhas.empty()) return ::testing::AssertionFailure() << "segredo exposto:" << falhas;
    return ::testing::AssertionSuccess() << onde.size() << " lugares conferidos";
}

std::string XmlNota(const std::string& n) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" + n + "\"><ide><nNF>" + n +
           "</nNF></ide></infNFe></NFe></nfeProc>";
}
