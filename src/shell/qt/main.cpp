/*
 * Chooses the run mode from the command line and hands control to the function for that mode.
 */
#include <cstdio>
#include <iostream>
#include "shell/qt/Agente.h"
#include "shell/SemJanela.h"

int main(int argc, char** argv) {
    switch (ModoDosArgumentos(argc, argv)) {
        case TModo::Desktop: ExecutaDesktop(argc, argv);
        case TModo::SemJanela: return ExecutaSemJanela();
        case TModo::UmaVez: return ExecutaUmaVez();
        case TModo::ProtegerChave: return ExecutaProtegerChave();
        case TModo::Ajuda: std::cout << TextoAjuda(); return 0;
        case TModo::Invalido: break;
    }
    // Bad arguments send the help to standard error, keeping standard output for help that was
    // asked for.
    std::cerr << TextoAjuda();
    return SAIDA_USO;
}
