/*
 * Attaches to the parent's console before anything prints, then runs the chosen mode; desktop and
 * invalid modes print the help to the error stream and return SAIDA_USO.
 */
#include "shell/win32/ModosConsole.h"
#include <iostream>
#include "platform/Console.h"
#include "shell/SemJanela.h"

int ExecutaModoDeConsole(TModo modo) {
    UsaConsoleDoPai();
    switch (modo) {
        case TModo::SemJanela: return ExecutaSemJanela();
        case TModo::UmaVez: return ExecutaUmaVez();
        case TModo::ProtegerChave: return ExecutaProtegerChave();
        case TModo::Ajuda: std::cout << TextoAjuda(); return 0;
        case TModo::Desktop:
        case TModo::Invalido: break;
    }
    std::cerr << TextoAjuda();
    return SAIDA_USO;
}
