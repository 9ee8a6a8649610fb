#pragma once
#include <windows.h>
#include <string>

// What the window asks of the desktop: the folder picker, the information and error boxes,
// and opening a folder in the file browser. Texts in UTF-8. Tests put a recorder in its place.
class IDialogos {
public:
    virtual ~IDialogos() = default;
    // The chosen folder's full path, or an empty text when the user cancels.
    virtual std::string SelecionaPasta(HWND pai, const std::string& titulo, const std::string& botao,
                                       const std::string& inicio) = 0;
    virtual void Informacao(HWND pai, const std::string& texto) = 0;
    virtual void Erro(HWND pai, const std::string& texto) = 0;
    virtual void AbrirPasta(const std::string& pasta) = 0;
};

// The system's own: IFileOpenDialog picking folders, MessageBoxW, ShellExecuteW "open".
class TDialogosWin : public IDialogos {
public:
    std::string SelecionaPasta(HWND pai, const std::string& titulo, const std::string& botao,
                               const std::string& inicio) override;
    void Informacao(HWND pai, const std::string& texto) override;
    void Erro(HWND pai, const std::string& texto) override;
    void AbrirPasta(const std::string& pasta) override;
};
