#include "platform/Regional.h"
#include <mutex>
#include <optional>

namespace {
std::mutex travaFormato;
std::optional<TFormatoRegional> formatoAtual;

}  // namespace

const TFormatoRegional& FormatoRegional() {
    std::lock_guard<std::mutex> g(travaFormato);
    if (!formatoAtual) formatoAtual = FormatoRegionalDoSistema();
    return *formatoAtual;
}

void DefinirFormatoRegional(const TFormatoRegional& f) {
    std::lock_guard<std::mutex> g(travaFormato);
    formatoAtual = f;
}

void RedefinirFormatoRegional() {
    std::lock_guard<std::mutex> g(travaFormato);
    formatoAtual.reset();
}

std::string DataCurta(TMomento t) { return FormatarMomento(t, FormatoRegional().formatoData.c_str()); }
std::string HoraLonga(TMomento t) { return FormatarMomento(t, FormatoRegional().formatoHora.c_str()); }

std::string Carimbo() {
    TMomento t = Agora();
    return DataCurta(t) + " - " + HoraLonga(t);
}
