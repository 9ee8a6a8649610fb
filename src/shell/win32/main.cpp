#include "shell/Argumentos.h"
#include "shell/win32/Desktop.h"
#include "shell/win32/ModosConsole.h"

int main(int argc, char** argv) {
    const TModo modo = ModoDosArgumentos(argc, argv);
    if (modo == TModo::Desktop) ExecutaDesktop();
    return ExecutaModoDeConsole(modo);
}
