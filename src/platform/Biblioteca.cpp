#include "platform/Biblioteca.h"

// What both systems share; loading and unloading are each system's (linux/, windows/).
TBiblioteca::~TBiblioteca() { Descarrega(); }

TBiblioteca& TBiblioteca::operator=(TBiblioteca&& o) noexcept {
    if (this != &o) {
        Descarrega();
        h_ = o.h_;
        fixa_ = o.fixa_;
        o.h_ = nullptr;
    }
    return *this;
}
