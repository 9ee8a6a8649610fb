#pragma once
#include <string>

// The single-copy guard of the user's session. Linux: an exclusive flock on a lock file in
// $XDG_RUNTIME_DIR (fallback: a per-user file under /tmp). Windows: the named mutex
// "Vendrill" in the logon session's namespace. The system releases either when the
// process dies, so a crash never leaves a stale guard behind.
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

#ifdef _WIN32
    // The mutex's name.
    static const wchar_t* const NOME_MUTEX;

private:
    void* mutex_ = nullptr;
#else
    // The lock file for the current environment.
    static std::string ArquivoTrava();

private:
    int fd_ = -1;
#endif
};
