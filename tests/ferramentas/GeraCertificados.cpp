// gera-certificados-teste PASTA: the tests' throwaway CA and server certificates, written
// into PASTA for the runs that cannot make them themselves (the Windows tests under Wine).
#include <exception>
#include <iostream>
#include "support/CertificadosTeste.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: gera-certificados-teste PASTA\n";
        return 2;
    }
    try {
        GeraCertificados(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
