#include <windows.h>
#include <shellapi.h>
#include "shell/win32/Agente.h"
#include "shell/win32/TextoWin.h"

// The desktop agent reads no arguments; the only other way in is the installer's helper.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool instalacao = argv && argc == 2 && Utf8(argv[1]) == ARG_CONFIGURACAO_INSTALACAO;
    if (argv) LocalFree(argv);
    if (instalacao) return ExecutaConfiguracaoInstalacao();
    ExecutaDesktop();
}
