#include "shell/win32/Desktop.h"
#include <cstdlib>
#include <iostream>
#include "platform/Console.h"
#include "shell/Argumentos.h"
#include "shell/SemJanela.h"

// The Win32 window is not part of this build yet: without an option the program says how
// to run the agent without it.
void ExecutaDesktop() {
    UsaConsoleDoPai();
    std::cerr << "A janela do agente ainda não faz parte desta compilação para Windows; use --headless ou "
                 "--once.\n\n"
              << TextoAjuda();
    std::cerr.flush();
    std::exit(SAIDA_USO);
}
