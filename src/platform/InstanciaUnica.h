#pragma once
#include <string>

// The single-copy guard of the user's session: an exclusive flock on a lock file in
// $XDG_RUNTIME_DIR (fallback: a per-user file under /tmp). The kernel releases the lock
// when the process dies, so a crash never leaves a stale guard behind.
class TInstanciaUnica {
public:
    enum class Estado {
        Unica,      // this process holds the guard
        JaExiste,   // another process of this user holds it
        SemGuarda,  // the lock file could not be used: run without the guard
    };

    TInstanciaUnica() = default;
    ~TInstanciaUnica();
    TInstanciaUnica(const TInstanciaUnica&) = delete;
    TInstanciaUnica& operator=(const TInstanciaUnica&) = delete;

    Estado Adquirir();
    void Liberar();

    // The lock file for the current environment.
    static std::string ArquivoTrava();

private:
    int fd_ = -1;
};
