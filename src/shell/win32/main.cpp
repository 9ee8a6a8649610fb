#include <iostream>
#include "platform/Console.h"
#include "shell/Argumentos.h"
#include "shell/SemJanela.h"
#include "shell/win32/Desktop.h"

int main(int argc, char** argv) {
    const TModo modo = ModoDosArgumentos(argc, argv);
    if (modo == TModo::Desktop) return ExecutaDesktop();
    // Every other mode prints, to the console it was started from.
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
