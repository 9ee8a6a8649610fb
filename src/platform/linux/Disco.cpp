#include "platform/Disco.h"
#include <sys/vfs.h>

namespace {
// The kernel's magic numbers are 32-bit; a 32-bit system hands them over sign-extended.
uint64_t Tipo(const struct statfs& sf) { return static_cast<uint32_t>(sf.f_type); }
}  // namespace

TTipoDisco TipoDiscoDoSistema(const std::string& caminho) {
    struct statfs sf {};
    if (::statfs(caminho.c_str(), &sf) == 0) return TipoDiscoDoSistemaArquivos(Tipo(sf));
    // Not there yet: the folder it will be created in decides.
    const size_t barra = caminho.find_last_of('/');
    const std::string pasta = barra == std::string::npos ? "." : barra == 0 ? "/" : caminho.substr(0, barra);
    if (::statfs(pasta.c_str(), &sf) == 0) return TipoDiscoDoSistemaArquivos(Tipo(sf));
    return TTipoDisco::Remoto;
}
