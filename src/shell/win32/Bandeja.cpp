/*
 * Keeps one notification-area icon with two alternating pictures. Configura has to come first, as
 * the calls to the shell are built from the window, message, pictures and tip it stores; visivel_
 * records whether the shell accepted the icon and guards the other calls.
 */
#include "shell/win32/Bandeja.h"
#include <shellapi.h>

namespace {
constexpr UINT ID_ICONE = 1;
}

void TBandeja::Configura(HWND dono, UINT mensagem, HICON quadro1, HICON quadro2, const std::wstring& dica) {
    dono_ = dono;
    mensagem_ = mensagem;
    quadros_[0] = quadro1;
    quadros_[1] = quadro2;
    dica_ = dica;
    if (!visivel_) return;
    NOTIFYICONDATAW d = Dados(NIF_ICON | NIF_TIP);
    Shell_NotifyIconW(NIM_MODIFY, &d);
}

NOTIFYICONDATAW TBandeja::Dados(UINT flags) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = dono_;
    d.uID = ID_ICONE;
    d.uFlags = flags;
    d.uCallbackMessage = mensagem_;
    d.hIcon = quadros_[quadro_];
    // Cuts a long tip to fit and always writes the terminator.
    lstrcpynW(d.szTip, dica_.c_str(), int(std::size(d.szTip)));
    return d;
}

bool TBandeja::Mostra() {
    if (visivel_) return true;
    NOTIFYICONDATAW d = Dados(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // A refused add leaves the flag false, so a later call tries again.
    visivel_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
    return visivel_;
}

void TBandeja::Esconde() {
    if (!visivel_) return;
    NOTIFYICONDATAW d = Dados(0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    visivel_ = false;
}

void TBandeja::Alterna() {
    if (!visivel_) return;
    quadro_ = 1 - quadro_;
    NOTIFYICONDATAW d = Dados(NIF_ICON);
    Shell_NotifyIconW(NIM_MODIFY, &d);
}

void TBandeja::Recria() {
    if (!visivel_) return;
    // A task bar that did not really go away still holds the icon: it is added anew.
    NOTIFYICONDATAW d = Dados(0);
    Shell_NotifyIconW(NIM_DELETE, &d);
    // Without this Mostra would return early and add nothing.
    visivel_ = false;
    Mostra();
}

