#pragma once
#include <string>

// The single-copy guard: one running agent per user, however it was started (the desktop
// session, a scheduled task, `su`). On Linux an exclusive flock on a lock file whose place
// comes from the user's identity alone, never from the environment; on Windows the named
// mutex "Vendrill" in the logon session's namespace. The system releases either when the
// process dies, so a crash never leaves a stale guard behind.
class TInstanciaUnica {
public:
    enum class Estado {
        Unica,      // this process holds the guard
        JaExiste,   // another process of this user holds it
        SemGuarda,  // the guard could not be made: run without it
    };

    TInstanciaUnica() = default;
    ~TInstanciaUnica();
    TInstanciaUnica(const TInstanciaUnica&) = delete;
    TInstanciaUnica& operator=(const TInstanciaUnica&) = delete;

    Estado Adquirir();
    void Liberar();

#ifdef _WIN32
private:
    void* mutex_ = nullptr;
#else
    // Linux: the user's lock file, "<home>/.local/state/vendrill/vendrill.lock" with the home
    // folder the password database gives for the real user id; "/tmp/vendrill-<uid>.lock"
    // when that folder does not exist.
    static std::string ArquivoTrava();

private:
    int fd_ = -1;
#endif
};
