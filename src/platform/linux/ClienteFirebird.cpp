#include "platform/ClienteFirebird.h"

// The soname first, as the client package installs it; the development link after it.
std::vector<TLocalBiblioteca> LocaisClienteFirebirdDoSistema() {
    return {{"libfbclient.so.2", "bibliotecas do sistema", ""},
            {"libfbclient.so", "bibliotecas do sistema", ""}};
}
