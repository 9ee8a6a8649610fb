#include "platform/Biblioteca.h"
#include <dlfcn.h>
#include <sys/stat.h>
#include <cerrno>

void TBiblioteca::Descarrega() noexcept {
    if (h_ && !fixa_) dlclose(h_);
    h_ = nullptr;
}

TBiblioteca TBiblioteca::Carrega(const std::string& caminho, std::string& motivo) {
    TBiblioteca b;
    dlerror();
    b.h_ = dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (b.h_) {
        motivo.clear();
        return b;
    }
    const char* texto = dlerror();
    std::string erro = texto ? texto : "";
    // The loader's text begins with the file it failed on: the library itself, or one it
    // needs in turn.
    const bool sobreEla = erro.rfind(caminho + ": ", 0) == 0;
    if (sobreEla) erro.erase(0, caminho.size() + 2);
    bool ausente;
    if (caminho.find('/') != std::string::npos) {
        struct stat st;
        ausente = ::stat(caminho.c_str(), &st) != 0 && errno == ENOENT;
    } else {
        ausente = sobreEla && erro.find("No such file") != std::string::npos;
    }
    if (ausente)
        motivo = "não encontrado";
    else if (erro.find("wrong ELF class") != std::string::npos)
        motivo = "não é uma biblioteca de 64 bits (" + erro + ")";
    else
        motivo = "não pôde ser carregado: " + erro;
    return b;
}

void* TBiblioteca::Simbolo(const char* nome) const {
    return h_ ? dlsym(h_, nome) : nullptr;
}
