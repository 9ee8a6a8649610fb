#include "platform/InicioSessao.h"
#include <windows.h>
#include "platform/Erro.h"
#include "platform/windows/Largo.h"

namespace {
const wchar_t* const CHAVE_RUN = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const VALOR = L"Vendrill";
const char* const ONDE = "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\Vendrill";

// The current user's Run key, opened for reading and writing in the 64-bit view: this 32-bit
// process would otherwise be shown the 32-bit one on 64-bit Windows. Closed when it goes out of
// scope.
struct TChaveRun {
    HKEY h = nullptr;
    LSTATUS status = ERROR_SUCCESS;
    TChaveRun(REGSAM acesso, bool criar) {
        status = criar ? RegCreateKeyExW(HKEY_CURRENT_USER, CHAVE_RUN, 0, nullptr, 0, acesso | KEY_WOW64_64KEY,
                                         nullptr, &h, nullptr)
                       : RegOpenKeyExW(HKEY_CURRENT_USER, CHAVE_RUN, 0, acesso | KEY_WOW64_64KEY, &h);
        if (status != ERROR_SUCCESS) h = nullptr;
    }
    ~TChaveRun() {
        if (h) RegCloseKey(h);
    }
};
}  // namespace

void RegistraInicioSessao(const std::string& executavel) {
    TChaveRun chave(KEY_READ | KEY_WRITE, true);
    if (!chave.h) throw EErro(std::string("Nao foi possivel gravar ") + ONDE + ": " + MotivoSistema(chave.status));
    // Quoted, so a path with blanks ("C:\Users\Ana Paula\...") starts this program.
    const std::wstring comando = L"\"" + Largo(executavel) + L"\"";
    const LSTATUS s = RegSetValueExW(chave.h, VALOR, 0, REG_SZ, reinterpret_cast<const BYTE*>(comando.c_str()),
                                     static_cast<DWORD>((comando.size() + 1) * sizeof(wchar_t)));
    if (s != ERROR_SUCCESS) throw EErro(std::string("Nao foi possivel gravar ") + ONDE + ": " + MotivoSistema(s));
}

void RemoveInicioSessao() {
    TChaveRun chave(KEY_READ | KEY_WRITE, false);
    if (!chave.h) return;  // no key, no value to remove
    const LSTATUS s = RegDeleteValueW(chave.h, VALOR);
    if (s != ERROR_SUCCESS && s != ERROR_FILE_NOT_FOUND)
        throw EErro(std::string("Nao foi possivel remover ") + ONDE + ": " + MotivoSistema(s));
}
