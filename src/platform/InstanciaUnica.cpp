#ifndef _WIN32  // the Windows side is win/InstanciaUnica.cpp
#include "platform/InstanciaUnica.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string TInstanciaUnica::ArquivoTrava() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (rt && *rt == '/' && ::stat(rt, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(rt) + "/vendrill.lock";
    return "/tmp/vendrill-" + std::to_string(::getuid()) + ".lock";
}

TInstanciaUnica::~TInstanciaUnica() { Liberar(); }

void TInstanciaUnica::Liberar() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor drops the lock
        fd_ = -1;
    }
}

TInstanciaUnica::Estado TInstanciaUnica::Adquirir() {
    Liberar();
    const std::string caminho = ArquivoTrava();
    // No symlinks followed and close-on-exec: a program we start (the file browser) must
    // not inherit the lock and keep a later start of the agent out.
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Estado::SemGuarda;
    struct stat st{};
    // In the shared /tmp another user could have made the file first; it is then not ours
    // to lock, and a lock on it would let that user keep our agent from starting.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return Estado::SemGuarda;
    }
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        ::close(fd);
        return e == EWOULDBLOCK ? Estado::JaExiste : Estado::SemGuarda;
    }
    fd_ = fd;
    return Estado::Unica;
}

#endif
