#include "platform/Arquivos.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <csignal>
#include <string>
#include "platform/Aleatorio.h"
#include "platform/Erro.h"

namespace {

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

TInfoArquivo InfoDoStat(const struct stat& st) {
    TInfoArquivo r;
    r.tipo = S_ISREG(st.st_mode)   ? TInfoArquivo::TTipo::Comum
             : S_ISDIR(st.st_mode) ? TInfoArquivo::TTipo::Pasta
                                   : TInfoArquivo::TTipo::Outro;
    r.tamanho = static_cast<int64_t>(st.st_size);
    r.mtime = Nanos(st.st_mtim);
    r.ctime = Nanos(st.st_ctim);
    r.dispositivo = static_cast<int64_t>(st.st_dev);
    r.inode = static_cast<int64_t>(st.st_ino);
    return r;
}

std::string Motivo(int erro) { return std::strerror(erro); }

// File systems whose "regular files" are the kernel's interfaces (/proc/kmsg, whose read
// takes the kernel's messages away from the system log; the files of /sys): no document is
// kept there, and opening one can act on the system. Looked at through an O_PATH descriptor,
// which opens nothing.
bool EmSistemaDoKernel(int dfd, const char* nome) {
    const int fd = ::openat(dfd, nome, O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    struct statfs sf {};
    const bool ok = ::fstatfs(fd, &sf) == 0;
    ::close(fd);
    if (!ok) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0x62656570:  // configfs
        case 0x6165676c:  // pstore
        case 0xde5e81e4:  // efivarfs
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0xcafe4a11:  // bpf
            return true;
        default:
            return false;
    }
}

}  // namespace

bool InfoCaminho(const std::string& caminho, TInfoArquivo& info) {
    struct stat st {};
    if (::stat(caminho.c_str(), &st) != 0) return false;
    info = InfoDoStat(st);
    return true;
}

bool ExisteCaminho(const std::string& caminho) {
    struct stat st {};
    return ::lstat(caminho.c_str(), &st) == 0;
}

bool CriaPasta(const std::string& caminho, std::string& erro) {
    if (EhPasta(caminho)) return true;
    // The logs and the store hold what the business sent: no one else's to read. The umask
    // can only take bits away from 0700.
    if (::mkdir(caminho.c_str(), 0700) == 0) return true;
    int e = errno;
    if (e == EEXIST && EhPasta(caminho)) return true;  // made by someone else meanwhile
    // EEXIST from a file of that name is no folder either.
    erro = Motivo(e == EEXIST ? ENOTDIR : e);
    return false;
}

bool CriaArquivoPrivado(const std::string& caminho) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

bool ApagaArquivo(const std::string& caminho) { return ::unlink(caminho.c_str()) == 0; }

bool PodeGravar(const std::string& caminho, std::string& erro) {
    if (::access(caminho.c_str(), W_OK) == 0) return true;
    erro = Motivo(errno);
    return false;
}

std::string CaminhoReal(const std::string& caminho) {
    char real[PATH_MAX];
    return ::realpath(caminho.c_str(), real) ? std::string(real) : caminho;
}

TArquivoLeitura::TArquivoLeitura(const std::string& caminho) {
    // Non-blocking: a FIFO named like an XML file must not stall the cycle at the open.
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw EErro("não foi possível abrir o arquivo: " + Motivo(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw EErro("não foi possível abrir o arquivo: " + Motivo(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EErro("não é um arquivo comum");
    }
    h_ = fd;
    info_ = InfoDoStat(st);
}

TArquivoLeitura::~TArquivoLeitura() {
    if (h_ >= 0) ::close(static_cast<int>(h_));
}

size_t TArquivoLeitura::Le(char* buf, size_t tam) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(h_), buf, tam);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        throw EErro("erro de leitura do arquivo: " + Motivo(errno));
    }
}

bool TArquivoLeitura::Posiciona(int64_t pos) {
    return ::lseek(static_cast<int>(h_), static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

bool AnexaArquivo(const std::string& caminho, std::string_view bytes) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    // One write per call: O_APPEND keeps concurrent writers (another process) whole.
    size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        feito += static_cast<size_t>(n);
    }
    ::close(fd);
    return feito == bytes.size();
}

struct TListagemPasta::TEstado {
    DIR* dir = nullptr;
    int dfd = -1;
};

TListagemPasta::TListagemPasta() = default;

TListagemPasta::~TListagemPasta() {
    if (s_ && s_->dir) ::closedir(s_->dir);
    delete s_;
}

bool TListagemPasta::Abre(const std::string& caminho) {
    const int fd = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    if (!s_) s_ = new TEstado;
    if (s_->dir) ::closedir(s_->dir);
    s_->dir = d;
    s_->dfd = ::dirfd(d);
    id_ = {static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino)};
    return true;
}

bool TListagemPasta::Proxima(TEntrada& e) {
    if (!s_ || !s_->dir) return false;
    while (const dirent* d = ::readdir(s_->dir)) {
        const char* nome = d->d_name;
        if (nome[0] == '\0' || (nome[0] == '.' && (nome[1] == '\0' || (nome[1] == '.' && nome[2] == '\0'))))
            continue;
        e.nome.assign(nome);
        e.temInfo = false;
        switch (d->d_type) {
            case DT_DIR: e.tipo = TTipoEntrada::Pasta; break;
            case DT_REG: e.tipo = TTipoEntrada::Arquivo; break;
            case DT_LNK:
            case DT_UNKNOWN: e.tipo = TTipoEntrada::Desconhecido; break;
            default: e.tipo = TTipoEntrada::Outro; break;
        }
        return true;
    }
    return false;
}

bool TListagemPasta::InfoEntrada(const TEntrada& e, TInfoArquivo& info) {
    if (!s_ || s_->dfd < 0) return false;
    struct stat st {};
    if (::fstatat(s_->dfd, e.nome.c_str(), &st, 0) != 0) return false;
    info = InfoDoStat(st);
    // A link out of the tree may lead to a kernel interface that calls itself a file.
    if (info.tipo == TInfoArquivo::TTipo::Comum && e.tipo == TTipoEntrada::Desconhecido &&
        EmSistemaDoKernel(s_->dfd, e.nome.c_str()))
        info.tipo = TInfoArquivo::TTipo::Outro;
    return true;
}

std::vector<TArquivoPasta> ArquivosDaPasta(const std::string& pasta) {
    std::vector<TArquivoPasta> r;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(pasta.c_str()), ::closedir);
    if (!d) return r;
    const int dfd = ::dirfd(d.get());
    while (dirent* e = ::readdir(d.get())) {
        if (e->d_name[0] == '.') continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        r.push_back({e->d_name, Nanos(st.st_mtim)});
    }
    return r;
}

namespace {

// A stamp's name: the process id, then random letters, so nobody can plant a name in advance.
std::string NomeCarimbo() {
    unsigned char r[8];
    BytesAleatorios(r, sizeof r);
    std::string nome = std::string(PREFIXO_CARIMBO_RELOGIO) + std::to_string(::getpid()) + "-";
    for (unsigned char c : r) nome.push_back("abcdefghijklmnopqrstuvwxyz012345"[c & 31]);
    return nome;
}

// Stamps of agents that were killed between making and removing them: their process is gone.
void RemoveCarimbosOrfaos(int dfd) {
    const int dup = ::dup(dfd);
    if (dup < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(dup), ::closedir);
    if (!d) {
        ::close(dup);
        return;
    }
    const size_t n = std::strlen(PREFIXO_CARIMBO_RELOGIO);
    while (dirent* e = ::readdir(d.get())) {
        if (std::strncmp(e->d_name, PREFIXO_CARIMBO_RELOGIO, n) != 0) continue;
        char* fim = nullptr;
        const long pid = std::strtol(e->d_name + n, &fim, 10);
        if (fim == e->d_name + n || pid <= 0 || *fim != '-') continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        // Only a plain file of ours, and the name itself: unlinkat never follows a link.
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            ::unlinkat(dfd, e->d_name, 0);
    }
}

bool CarimboDoDescritor(int fd, int64_t& agoraNs) {
    // The byte written makes the file system stamp the file with its own time.
    const bool escreveu = ::write(fd, "0", 1) == 1;
    struct stat st {};
    const bool ok = escreveu && ::fstat(fd, &st) == 0;
    if (ok) agoraNs = Nanos(st.st_mtim);
    return ok;
}

}  // namespace

bool RelogioDaPasta(const std::string& pasta, int64_t& agoraNs) {
    const int dfd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    RemoveCarimbosOrfaos(dfd);
    // A file without a name: nothing to remove, even when the agent is killed right now.
    int fd = ::openat(dfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool ok = CarimboDoDescritor(fd, agoraNs);
        ::close(fd);
        ::close(dfd);
        return ok;
    }
    // File systems without unnamed files (network shares, user-space ones).
    const std::string nome = NomeCarimbo();
    fd = ::openat(dfd, nome.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd < 0) {
        ::close(dfd);
        return false;
    }
    const bool ok = CarimboDoDescritor(fd, agoraNs);
    ::close(fd);
    ::unlinkat(dfd, nome.c_str(), 0);
    ::close(dfd);
    return ok;
}

std::filesystem::path CaminhoFs(const std::string& caminho) { return std::filesystem::path(caminho); }

std::string TextoDoCaminho(const std::filesystem::path& caminho) { return caminho.string(); }
