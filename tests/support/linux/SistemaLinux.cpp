/*
 * System-level helpers for tests on Linux: environment variables, links, a folder made unwritable,
 * a connection cut from inside, a descriptor count, tree removal and file times to the nanosecond.
 * They stand mostly on their own; the one with state is TSemEscrita, whose restriction lasts as
 * long as the object.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <stdexcept>
#include "platform/InicioSessao.h"
#include "platform/linux/InicioSessao.h"
#include "support/Ambiente.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

const char* const MOTIVO_SEM_ARQUIVO = "No such file or directory";

void DefineVariavel(const std::string& nome, const std::string& valor) { ::setenv(nome.c_str(), valor.c_str(), 1); }
void RemoveVariavel(const std::string& nome) { ::unsetenv(nome.c_str()); }


void CriaLinkPasta(const std::string& alvo, const std::string& link) { fs::create_directory_symlink(alvo, link); }

bool CriaLinkArquivo(const std::string& alvo, const std::string& link) {
    fs::create_symlink(alvo, link);
    return true;
}

// ---------------------------------------------------------------- a folder without write access

TSemEscrita::TSemEscrita(const std::string& pasta) : pasta_(pasta) {
    // Permission bits do not stop root, so as root the folder is left readable to others and file
    // access switches to uid 65534. That holds for the calling thread and those it starts later,
    // so the code under test has to run there.
    if (::geteuid() == 0) {
        ::chmod(pasta_.c_str(), 0755);
        for (auto& e : fs::directory_iterator(pasta_))
            if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);
        ::setfsuid(65534);
    } else {
        ::chmod(pasta_.c_str(), 0555);
    }
}

TSemEscrita::~TSemEscrita() {
    // The effective uid stayed 0, so this still tells the two cases apart. Root's file access must
    // return before the chmod, which a non-owner may not do.
    if (::geteuid() == 0) ::setfsuid(0);
    ::chmod(pasta_.c_str(), 0700);
}

// ---------------------------------------------------------------- connections

// The connection's socket is the one whose peer is the request's remote port.
void FechaConexaoSemResposta(int portaLocal, int portaRemota) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        sockaddr_in local{}, par{};
        socklen_t tl = sizeof local, tp = sizeof par;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &tl) != 0 || local.sin_family != AF_INET) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&par), &tp) != 0) continue;
        if (ntohs(local.sin_port) == portaLocal && ntohs(par.sin_port) == portaRemota) {
            linger l{1, 0};  // reset: the client sees the connection end with nothing
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            // shutdown and not close: the descriptor still belongs to the code that opened it,
            // which would otherwise close a number that may be in use again.
            shutdown(fd, SHUT_RDWR);
        }
    }
    closedir(d);
}

// Counts directory entries, so ".", ".." and the descriptor opendir itself uses are included: 5
// open descriptors give 8. Compare two results instead of reading one as a total.
int RecursosAbertos() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

std::string RegistroDeInicioSessao() {
    std::error_code ec;
    return fs::exists(ArquivoInicioSessao(), ec) ? LerArquivo(ArquivoInicioSessao()) : std::string();
}

// ---------------------------------------------------------------- trees and times

void RemoverArvore(const std::string& caminho) {
    std::error_code ec;
    // Make everything writable again first: tests take permissions away. Links are not
    // followed, so a loop ends and nothing outside the tree changes.
    for (auto it = fs::recursive_directory_iterator(caminho, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Each entry is opened up before the iterator descends into it. The separate `e2` keeps a
        // failure on one entry from ending the loop, which watches `ec`.
        std::error_code e2;
        if (!it->is_symlink(e2)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e2);
    }
    fs::remove_all(caminho, ec);
}

int64_t MtimeNanos(const std::string& caminho) {
    struct stat st {};
    if (::stat(caminho.c_str(), &st) != 0) throw std::runtime_error("stat falhou: " + caminho);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void DefineMtimeNanos(const std::string& caminho, int64_t ns) {
    // UTIME_OMIT leaves the access time alone. The value is split into seconds and the rest:
    // 1'500'000'000 becomes 1 s and 500'000'000 ns.
    const struct timespec tempos[2] = {{0, UTIME_OMIT},
                                       {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    if (::utimensat(AT_FDCWD, caminho.c_str(), tempos, 0) != 0) throw std::runtime_error("utimensat falhou: " + caminho);
}
