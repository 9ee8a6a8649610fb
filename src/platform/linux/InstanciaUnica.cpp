#include "platform/InstanciaUnica.h"
#include "platform/linux/InstanciaUnica.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "platform/linux/Usuario.h"

namespace {

const char* const SUBPASTA_TRAVA = "/.local/state/vendrill";
const char* const NOME_TRAVA = "/vendrill.lock";

bool EPasta(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

struct TInstanciaUnica::TGuarda {
    int fd = -1;
};

// The home folder of the real user, from the password database: a copy started by `su`, sudo
// or a scheduled task, with another HOME or none, meets the lock of the copy already running
// for the same user.
std::string ArquivoTrava() {
    const std::string casa = CasaDoUsuario();
    if (!casa.empty() && EPasta(casa)) return casa + SUBPASTA_TRAVA + NOME_TRAVA;
    // A user without a home folder (a service account) still gets one lock of its own.
    return "/tmp/vendrill-" + std::to_string(::getuid()) + ".lock";
}

TInstanciaUnica::TInstanciaUnica() : guarda_(std::make_unique<TGuarda>()) {}

TInstanciaUnica::~TInstanciaUnica() { Liberar(); }

void TInstanciaUnica::Liberar() {
    if (guarda_->fd >= 0) {
        ::close(guarda_->fd);  // closing the last descriptor drops the lock
        guarda_->fd = -1;
    }
}

TInstanciaUnica::Estado TInstanciaUnica::Adquirir() {
    Liberar();
    const std::string caminho = ArquivoTrava();
    const std::string pasta = caminho.substr(0, caminho.rfind('/'));
    if (!EPasta(pasta)) {
        const std::string casa = CasaDoUsuario();
        std::string erro;
        if (casa.empty() || pasta != casa + SUBPASTA_TRAVA || !CriaPastasPrivadas(pasta, erro))
            return Estado::SemGuarda;
    }
    // No symlinks followed and close-on-exec: a program we start (the file browser) must
    // not inherit the lock and keep a later start of the agent out.
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Estado::SemGuarda;
    struct stat st{};
    // Another user could have made the file first (in the shared /tmp, or in a home folder
    // others may write to); it is then not ours to lock, and a lock on it would let that
    // user keep our agent from starting.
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
    guarda_->fd = fd;
    return Estado::Unica;
}
