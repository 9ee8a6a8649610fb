#include "platform/GravacaoAtomica.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

int Grava(const std::string& caminho, std::string_view bytes, mode_t modo) {
    const size_t barra = caminho.rfind('/');
    const std::string pasta = barra == std::string::npos ? "." : caminho.substr(0, barra);
    const std::string nome = barra == std::string::npos ? caminho : caminho.substr(barra + 1);
    std::string tmp = pasta + "/." + nome + ".gravando-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return errno;
    size_t feito = 0;
    int erro = 0;
    while (feito < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { erro = n < 0 ? errno : ENOSPC; break; }
        feito += static_cast<size_t>(n);
    }
    if (!erro && ::fsync(fd) != 0) erro = errno;
    if (!erro && ::fchmod(fd, modo) != 0) erro = errno;
    if (::close(fd) != 0 && !erro) erro = errno;
    if (!erro && ::rename(tmp.c_str(), caminho.c_str()) != 0) erro = errno;
    if (erro) {
        ::unlink(tmp.c_str());
        return erro;
    }
    int dfd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}
}  // namespace

std::string GravarAtomico(const std::string& caminho, std::string_view bytes) {
    struct stat st {};
    // A new file is the user's alone (settings hold the portal's address and credentials).
    const mode_t modo = ::stat(caminho.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    const int erro = Grava(caminho, bytes, modo);
    return erro ? std::strerror(erro) : std::string();
}
