#pragma once
#include <string>
#include <vector>

// One place where the Firebird client library is looked for.
struct TLocalBiblioteca {
    std::string caminho;  // a full path, or a bare name for the system's library search
    std::string origem;   // how this place was chosen, for the message when nothing loads
    std::string ausente;  // when not empty: there was nothing to load here, and why

    bool operator==(const TLocalBiblioteca&) const = default;
};

// Where this system's Firebird client is looked for, in order. Linux: libfbclient.so.2,
// then libfbclient.so, through the system's library search. Windows: fbclient.dll beside
// the executable, then in the Firebird installation the registry names, then through the
// system's DLL search.
std::vector<TLocalBiblioteca> LocaisClienteFirebird();
// Tests: puts another list in place of the system's (empty: the system's again).
void DefinirLocaisClienteFirebird(std::vector<TLocalBiblioteca> locais);

// The system's own list, whatever tests set.
std::vector<TLocalBiblioteca> LocaisClienteFirebirdDoSistema();
