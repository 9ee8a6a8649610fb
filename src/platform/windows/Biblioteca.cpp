#include "platform/Biblioteca.h"
#include "platform/windows/Largo.h"
#include <windows.h>
#include <mutex>

namespace {

bool CaminhoCompleto(const std::string& c) {
    return c.find('\\') != std::string::npos || c.find('/') != std::string::npos;
}

}  // namespace

void TBiblioteca::Descarrega() noexcept {
    if (h_ && !fixa_) FreeLibrary(static_cast<HMODULE>(h_));
    h_ = nullptr;
}

TBiblioteca TBiblioteca::Carrega(const std::string& caminho, std::string& motivo) {
    TBiblioteca b;
    std::wstring w = Largo(caminho);
    const bool completo = CaminhoCompleto(caminho);
    if (completo) {
        // A full path is loaded with the altered search, which makes the library's own
        // folder the first place for the DLLs it needs in turn (a Firebird installation
        // keeps the client's runtime beside it); that search takes backslashes only.
        for (wchar_t& c : w)
            if (c == L'/') c = L'\\';
    } else {
        // The system's search without the current folder: a DLL planted wherever the
        // process happens to start must never be loaded.
        static std::once_flag semPastaAtual;
        std::call_once(semPastaAtual, [] { SetDllDirectoryW(L""); });
    }
    // No dialog box: the agent runs unattended.
    DWORD modoAnterior = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &modoAnterior);
    HMODULE h = LoadLibraryExW(w.c_str(), nullptr, completo ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    const DWORD erro = h ? ERROR_SUCCESS : GetLastError();
    SetThreadErrorMode(modoAnterior, nullptr);
    if (h) {
        b.h_ = h;
        motivo.clear();
        return b;
    }
    const bool existe = completo && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (erro == ERROR_BAD_EXE_FORMAT)
        motivo = "não é uma DLL de 64 bits (ERROR_BAD_EXE_FORMAT)";
    else if ((erro == ERROR_MOD_NOT_FOUND || erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND) &&
             !existe)
        motivo = "não encontrado";
    else if (erro == ERROR_MOD_NOT_FOUND)
        motivo = "falta uma DLL de que ele depende (" + TextoDoSistema(erro) + ")";
    else
        motivo = "não pôde ser carregado: " + TextoDoSistema(erro);
    return b;
}

void* TBiblioteca::Simbolo(const char* nome) const {
    return h_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(h_), nome)) : nullptr;
}
