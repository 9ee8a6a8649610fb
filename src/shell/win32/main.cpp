#include <windows.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include "platform/windows/Largo.h"
#include "shell/Argumentos.h"
#include "shell/Atualizacoes.h"
#include "shell/win32/Agente.h"
#include "shell/win32/ModosConsole.h"

// One program for every way in: without an option the window and its notification-area
// icon; the headless modes print to the console (or file, or pipe) they were started with;
// the installer's helper writes the settings it was handed.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argvW = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> textos;
    for (int i = 0; argvW && i < argc; ++i) textos.push_back(Estreito(argvW[i]));
    if (argvW) LocalFree(argvW);
    std::vector<char*> argv;
    for (auto& t : textos) argv.push_back(t.data());
    argv.push_back(nullptr);
    const int n = int(textos.size());

    if (n == 2 && textos[1] == ARG_CONFIGURACAO_INSTALACAO) return ExecutaConfiguracaoInstalacao();
    if (n >= 2 && textos[1] == ARG_APLICAR_ATUALIZACAO)
        return ExecutaTroca(std::vector<std::string>(textos.begin() + 2, textos.end()));
    const TModo modo = ModoDosArgumentos(n, argv.data());
    if (modo == TModo::Desktop) ExecutaDesktop();
    return ExecutaModoDeConsole(modo);
}
