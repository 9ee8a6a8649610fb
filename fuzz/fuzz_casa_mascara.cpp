// The name filter against a plain model of its rule: a filter is a list of name endings
// separated by ";", an ending that begins with "!" excludes, the empty filter takes every
// name; endings are compared without regard to (ASCII) letter case.
#include <fuzzer/FuzzedDataProvider.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "scan/PassoPastas.h"

namespace {

std::string Minusculas(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool Modelo(const std::string& nome, const std::string& filtro) {
    if (filtro.empty()) return true;
    const std::string n = Minusculas(nome);
    std::vector<std::string> inclui, exclui;
    std::string peca;
    for (size_t i = 0; i <= filtro.size(); ++i) {
        if (i == filtro.size() || filtro[i] == ';') {
            if (!peca.empty()) (peca[0] == '!' ? exclui : inclui).push_back(Minusculas(peca));
            peca.clear();
        } else {
            peca += filtro[i];
        }
    }
    for (const auto& e : exclui)
        if (n.ends_with(e.substr(1))) return false;
    if (inclui.empty()) return true;
    return std::any_of(inclui.begin(), inclui.end(), [&](const std::string& i) { return n.ends_with(i); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::string filtro = fdp.ConsumeRandomLengthString(256);
    const std::string nome = fdp.ConsumeRemainingBytesAsString();
    if (CasaMascara(nome, filtro) != Modelo(nome, filtro)) std::abort();
    return 0;
}
