#include "platform/ClienteFirebird.h"
#include <windows.h>
#include "platform/Sistema.h"
#include "platform/windows/Largo.h"

namespace {

constexpr const wchar_t* CHAVE_INSTANCIAS = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
constexpr const char* NOME_CHAVE = "HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

// The root folder of the default Firebird instance, as its installer registers it in the
// machine's 64-bit view (a 32-bit installation's client could not be loaded here anyway).
// Empty when there is none; `porque` then says why.
std::string PastaDaInstancia(std::string& porque) {
    HKEY chave = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CHAVE_INSTANCIAS, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &chave) !=
        ERROR_SUCCESS) {
        porque = "nenhuma instalação do Firebird registrada";
        return {};
    }
    std::wstring valor(MAX_PATH, L'\0');
    for (;;) {
        DWORD tipo = 0;
        DWORD bytes = static_cast<DWORD>(valor.size() * sizeof(wchar_t));
        const LONG r = RegQueryValueExW(chave, L"DefaultInstance", nullptr, &tipo,
                                        reinterpret_cast<BYTE*>(valor.data()), &bytes);
        if (r == ERROR_MORE_DATA) {
            valor.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        RegCloseKey(chave);
        if (r != ERROR_SUCCESS || tipo != REG_SZ) {
            porque = "sem o valor DefaultInstance";
            return {};
        }
        valor.resize(bytes / sizeof(wchar_t));
        break;
    }
    while (!valor.empty() && valor.back() == L'\0') valor.pop_back();
    if (valor.empty()) {
        porque = "DefaultInstance vazio";
        return {};
    }
    std::string pasta = Estreito(valor);
    if (pasta.back() != '\\' && pasta.back() != '/') pasta += '\\';
    return pasta;
}

}  // namespace

std::vector<TLocalBiblioteca> LocaisClienteFirebirdDoSistema() {
    std::vector<TLocalBiblioteca> locais;
    locais.push_back({PastaExecutavel() + "fbclient.dll", "pasta do executável", ""});
    std::string porque;
    const std::string instancia = PastaDaInstancia(porque);
    if (instancia.empty()) {
        locais.push_back({NOME_CHAVE, "registro", porque});
    } else {
        // Firebird 3 and later keep the client in the instance's root; older versions in bin.
        locais.push_back({instancia + "fbclient.dll", "instalação do Firebird no registro", ""});
        locais.push_back({instancia + "bin\\fbclient.dll", "instalação do Firebird no registro", ""});
    }
    locais.push_back({"fbclient.dll", "busca de DLLs do sistema", ""});
    return locais;
}
