#include "platform/Sistema.h"
#include <mutex>

namespace {
std::mutex travaExe;
std::string exeDefinido;
}  // namespace

std::string CaminhoExecutavel() {
    {
        std::lock_guard<std::mutex> g(travaExe);
        if (!exeDefinido.empty()) return exeDefinido;
    }
    return CaminhoExecutavelDoSistema();
}

void DefinirCaminhoExecutavel(const std::string& caminho) {
    std::lock_guard<std::mutex> g(travaExe);
    exeDefinido = caminho;
}
