/*
 * Implements the window's dialogs with the shell's folder picker, message boxes and ShellExecuteW,
 * converting between UTF-8 and wide text at each call. The picker needs COM initialized on the
 * calling thread; any failure up to reading the result gives the same empty text as a cancel.
 */
#include "shell/win32/Dialogos.h"
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>
#include "platform/windows/Largo.h"
#include "shell/Formulario.h"

namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
struct TCom {
    // Owns one reference; a copy would release it twice, so it stays a local variable.
    T* p = nullptr;
    ~TCom() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

}  // namespace

std::string TDialogosWin::SelecionaPasta(HWND pai, const std::string& titulo, const std::string& botao,
                                         const std::string& inicio) {
    TCom<IFileOpenDialog> d;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&d.p))))
        return {};
    // The dialog's default options are read first so that the new flags add to them.
    FILEOPENDIALOGOPTIONS opcoes = 0;
    d->GetOptions(&opcoes);
    d->SetOptions(opcoes | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    d->SetTitle(Largo(titulo).c_str());
    d->SetOkButtonLabel(Largo(botao).c_str());
    const std::wstring wInicio = Largo(inicio);
    TCom<IShellItem> pasta;
    // A start path that does not parse is no error: the dialog then opens where it chooses.
    if (SUCCEEDED(SHCreateItemFromParsingName(wInicio.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&pasta.p))))
        d->SetDefaultFolder(pasta.p);
    d->SetFileName(wInicio.c_str());
    if (FAILED(d->Show(pai))) return {};  // cancelled
    TCom<IShellItem> escolha;
    if (FAILED(d->GetResult(&escolha.p))) return {};
    PWSTR caminho = nullptr;
    if (FAILED(escolha->GetDisplayName(SIGDN_FILESYSPATH, &caminho))) return {};
    std::string r = Estreito(caminho);
    // The shell allocated the path, and the caller must free it.
    CoTaskMemFree(caminho);
    return r;
}

void TDialogosWin::Informacao(HWND pai, const std::string& texto) {
    MessageBoxW(pai, Largo(texto).c_str(), Largo(Formulario::TITULO).c_str(), MB_OK | MB_ICONINFORMATION);
}

void TDialogosWin::Erro(HWND pai, const std::string& texto) {
    MessageBoxW(pai, Largo(texto).c_str(), Largo(Formulario::TITULO).c_str(), MB_OK | MB_ICONERROR);
}

void TDialogosWin::AbrirPasta(const std::string& pasta) {
    // The outcome is not checked: a folder that cannot be shown shows nothing.
    ShellExecuteW(nullptr, L"open", Largo(pasta).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
