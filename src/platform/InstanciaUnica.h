#pragma once
#include <memory>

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

    TInstanciaUnica();
    ~TInstanciaUnica();
    TInstanciaUnica(const TInstanciaUnica&) = delete;
    TInstanciaUnica& operator=(const TInstanciaUnica&) = delete;

    Estado Adquirir();
    void Liberar();

private:
    struct TGuarda;  // what each system holds: the lock file's descriptor, the mutex's handle
    std::unique_ptr<TGuarda> guarda_;
};
