#include "platform/Protecao.h"
#include <windows.h>
#include <dpapi.h>
#include <climits>
#include "platform/Erro.h"

namespace {
// Ties the protected values to this program: another program of the same user that
// calls DPAPI without it cannot open them by accident.
const char ENTROPIA[] = "Vendrill: chave do contador";

DATA_BLOB Blob(const std::string& s) {
    DATA_BLOB b;
    b.cbData = static_cast<DWORD>(s.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
    return b;
}

DATA_BLOB Entropia() {
    DATA_BLOB b;
    b.cbData = sizeof ENTROPIA - 1;
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(ENTROPIA));
    return b;
}
}  // namespace

std::string SelaDoSistema(const std::string& texto) {
    if (texto.size() > INT_MAX) throw EErro("nao foi possivel proteger o valor");
    DATA_BLOB entrada = Blob(texto), entropia = Entropia(), saida{};
    // Never a prompt: the agent runs unattended.
    if (!CryptProtectData(&entrada, L"Vendrill", &entropia, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &saida))
        throw EErro("nao foi possivel proteger o valor (erro " + std::to_string(GetLastError()) + ")");
    std::string pacote(reinterpret_cast<const char*>(saida.pbData), saida.cbData);
    LocalFree(saida.pbData);
    return pacote;
}

bool AbreDoSistema(const std::string& pacote, std::string& texto, std::string& motivo) {
    if (pacote.empty() || pacote.size() > INT_MAX) {
        motivo = "valor protegido danificado";
        return false;
    }
    DATA_BLOB entrada = Blob(pacote), entropia = Entropia(), saida{};
    // Another user's value, or a damaged one, does not open.
    if (!CryptUnprotectData(&entrada, nullptr, &entropia, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &saida)) {
        motivo = "valor protegido por outro usuario ou danificado (erro " + std::to_string(GetLastError()) + ")";
        return false;
    }
    texto.assign(reinterpret_cast<const char*>(saida.pbData), saida.cbData);
    SecureZeroMemory(saida.pbData, saida.cbData);
    LocalFree(saida.pbData);
    return true;
}
