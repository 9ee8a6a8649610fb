#pragma once
#include <windows.h>
#include <shellapi.h>
#include <string>

// The notification-area icon: two pictures shown in turn, a tooltip, and the owner window
// told of clicks through `mensagem`. Re-added when the task bar is created again.
class TBandeja {
public:
    // Also takes new pictures (another DPI) while the icon is shown.
    void Configura(HWND dono, UINT mensagem, HICON quadro1, HICON quadro2, const std::wstring& dica);
    // Adds the icon; false when no notification area took it.
    bool Mostra();
    void Esconde();
    bool Visivel() const { return visivel_; }
    // Shows the other picture, while the icon is visible.
    void Alterna();
    int Quadro() const { return quadro_; }
    HICON IconeAtual() const { return quadros_[quadro_]; }
    // The task bar came back (Explorer restarted): the icon is added again if it was shown.
    void Recria();

private:
    NOTIFYICONDATAW Dados(UINT flags) const;

    HWND dono_ = nullptr;
    UINT mensagem_ = 0;
    HICON quadros_[2] = {nullptr, nullptr};
    std::wstring dica_;
    bool visivel_ = false;
    int quadro_ = 1;  // it starts with the second picture
};
