#ifdef _WIN32  // the Linux side is ../InstanciaUnica.cpp
#include "platform/InstanciaUnica.h"
#include <windows.h>

const wchar_t* const TInstanciaUnica::NOME_MUTEX = L"Vendrill";

TInstanciaUnica::~TInstanciaUnica() { Liberar(); }

void TInstanciaUnica::Liberar() {
    if (mutex_) {
        CloseHandle(static_cast<HANDLE>(mutex_));
        mutex_ = nullptr;
    }
}

TInstanciaUnica::Estado TInstanciaUnica::Adquirir() {
    Liberar();
    // Without a "Global\" prefix the name lives in this logon session's namespace: another
    // user's session runs its own copy.
    HANDLE h = CreateMutexW(nullptr, TRUE, NOME_MUTEX);
    if (!h) return Estado::SemGuarda;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return Estado::JaExiste;
    }
    mutex_ = h;
    return Estado::Unica;
}
#endif
