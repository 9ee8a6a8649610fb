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
    // A window program started from a prompt has no standard handles; one started with its
    // output sent to a file or a pipe has those, and they stay: only the missing ones are
    // taken from the parent's console.
    const bool saida = Valido(STD_OUTPUT_HANDLE), erros = Valido(STD_ERROR_HANDLE), entrada = Valido(STD_INPUT_HANDLE);
    if ((!saida || !erros || !entrada) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* f = nullptr;
        if (!saida) freopen_s(&f, "CONOUT$", "w", stdout);
        if (!erros) freopen_s(&f, "CONOUT$", "w", stderr);
        if (!entrada) freopen_s(&f, "CONIN$", "r", stdin);
    }
    // The console of the prompt is shared with the programs run after this one: its code
    // page goes back when the process ends.
    const UINT atual = GetConsoleOutputCP();
    if (atual && atual != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        paginaAntes = atual;
        std::atexit(RestauraPagina);
    }
}
