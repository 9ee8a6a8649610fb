#include "platform/CodePage.h"
#include <climits>
#include "platform/windows/Largo.h"

std::string AnsiParaUtf8(std::string_view s) {
    if (s.empty() || s.size() > INT_MAX) return Cp1252ParaUtf8(s);
    const int tam = static_cast<int>(s.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), tam, nullptr, 0);
    if (n <= 0) return Cp1252ParaUtf8(s);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), tam, w.data(), n);
    return Estreito(w);
}

bool Utf8ParaAnsi(std::string_view s, std::string& saida) {
    saida.clear();
    if (s.empty()) return true;
    if (GetACP() == CP_UTF8) {
        saida.assign(s);
        return Utf8Valido(s);
    }
    // Through the portable decoder, so a stray byte is read as it is everywhere else.
    const std::string u16 = Utf8ParaUtf16Le(s);
    std::wstring w(u16.size() / 2, L'\0');
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<wchar_t>(static_cast<unsigned char>(u16[2 * i]) |
                                    (static_cast<unsigned char>(u16[2 * i + 1]) << 8));
    if (w.size() > INT_MAX) return false;
    BOOL perdeu = FALSE;
    // No best fit: a character the code page lacks becomes '?' and says so, instead of
    // turning silently into a look-alike.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      "?", &perdeu);
    if (n <= 0) return false;
    saida.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), saida.data(), n, "?",
                        &perdeu);
    return !perdeu;
}
