#include "shell/win32/TextoJanela.h"
#include "platform/windows/Largo.h"

std::wstring TextoLargoDe(HWND janela) {
    if (!janela) return {};
    const int n = GetWindowTextLengthW(janela);
    std::wstring t(size_t(n) + 1, L'\0');
    // The length asked first may be larger than the text: what was copied counts.
    const int lidos = GetWindowTextW(janela, t.data(), n + 1);
    t.resize(size_t(lidos < 0 ? 0 : lidos));
    return t;
}

std::string TextoDe(HWND janela) { return Estreito(TextoLargoDe(janela)); }
