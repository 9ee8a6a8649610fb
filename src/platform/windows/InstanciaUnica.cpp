#include "platform/InstanciaUnica.h"
#include <windows.h>

namespace {
const wchar_t* const NOME_MUTEX = L"Vendrill";
}  // namespace

struct TInstanciaUnica::TGuarda {
    HANDLE mutex = nullptr;
};

TInstanciaUnica::TInstanciaUnica() : guarda_(std::make_unique<TGuarda>()) {}

TInstanciaUnica::~TInstanciaUnica() { Liberar(); }

void TInstanciaUnica::Liberar() {
    if (guarda_->mutex) {
        CloseHandle(guarda_->mutex);
        guarda_->mutex = nullptr;
    }
}

TInstanciaUnica::Estado TInstanciaUnica::Adquirir() {
    Liberar();
    // Without a "Global\" prefix the name lives in this logon session's namespace: another
    // user's session runs its own copy. The system closes the handle when the process
    // ends, however it ends, so a crash never leaves the guard behind.
    HANDLE h = CreateMutexW(nullptr, TRUE, NOME_MUTEX);
    if (!h) return Estado::SemGuarda;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Estado::JaExiste;
    }
    guarda_->mutex = h;
    return Estado::Unica;
}
