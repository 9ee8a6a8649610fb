#include "platform/Console.h"
#include <windows.h>
#include <cstdio>
#include <cstdlib>

namespace {
UINT paginaAntes = 0;

bool Valido(DWORD qual) {
    HANDLE h = GetStdHandle(qual);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

void RestauraPagina() {
    if (paginaAntes) SetConsoleOutputCP(paginaAntes);
}
}  // namespace

void UsaConsoleDoPai() {
    if (!Valido(STD_OUTPUT_HANDLE) && !Valido(STD_ERROR_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* f = nullptr;
        freopen_s(&f, "CONOUT$", "w", stdout);
        freopen_s(&f, "CONOUT$", "w", stderr);
        if (!Valido(STD_INPUT_HANDLE)) freopen_s(&f, "CONIN$", "r", stdin);
    }
    // The console of the prompt is shared with the programs run after this one: its code
    // page goes back when the process ends.
    const UINT atual = GetConsoleOutputCP();
    if (atual && atual != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        paginaAntes = atual;
        std::atexit(RestauraPagina);
    }
}
