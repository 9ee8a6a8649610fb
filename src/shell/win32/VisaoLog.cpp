#include "shell/win32/VisaoLog.h"
#include <algorithm>
#include "shell/win32/TextoJanela.h"

namespace {

// The view's text uses CR LF; a line handed in with bare LF or CR gets them too.
std::wstring ComCrLf(const std::wstring& s, int& quebras) {
    std::wstring r;
    r.reserve(s.size() + 2);
    quebras = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c == L'\r' || c == L'\n') {
            if (c == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n') ++i;
            r += L"\r\n";
            ++quebras;
        } else {
            r += c;
        }
    }
    return r;
}

int MedeAlturaLinha(HWND edit) {
    HDC dc = GetDC(edit);
    HGDIOBJ antiga = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, antiga);
    ReleaseDC(edit, dc);
    return tm.tmHeight > 0 ? tm.tmHeight : 1;
}

// The lines of a text whose breaks are CR LF.
std::vector<std::wstring> Linhas(const std::wstring& t) {
    std::vector<std::wstring> r;
    size_t ini = 0;
    for (;;) {
        size_t p = t.find(L"\r\n", ini);
        if (p == std::wstring::npos) {
            r.push_back(t.substr(ini));
            return r;
        }
        r.push_back(t.substr(ini, p - ini));
        ini = p + 2;
    }
}

}  // namespace

void TVisaoLog::Associa(HWND edit, int maximo) {
    edit_ = edit;
    maximo_ = maximo;
    // The default limit (32 K characters) would refuse a day's lines.
    SendMessageW(edit_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    // The control was made with both bars, so that it keeps the horizontal one's range and
    // position itself; it is shown only while a line needs it.
    larguras_.clear();
    AjustaBarraHorizontal();
}

void TVisaoLog::Mede(const std::vector<std::wstring>& linhas) {
    HDC dc = GetDC(edit_);
    HGDIOBJ antiga = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit_, WM_GETFONT, 0, 0)));
    for (const std::wstring& l : linhas) {
        SIZE s{};
        GetTextExtentPoint32W(dc, l.c_str(), int(l.size()), &s);
        larguras_.push_back(int(s.cx));
    }
    SelectObject(dc, antiga);
    ReleaseDC(edit_, dc);
}

bool TVisaoLog::BarraHorizontal() const { return (GetWindowLongPtrW(edit_, GWL_STYLE) & WS_HSCROLL) != 0; }

void TVisaoLog::AjustaBarraHorizontal() {
    RECT r{};
    SendMessageW(edit_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    const int maior = larguras_.empty() ? 0 : *std::max_element(larguras_.begin(), larguras_.end());
    const bool precisa = maior > r.right - r.left;
    if (precisa != BarraHorizontal()) ShowScrollBar(edit_, SB_HORZ, precisa);
}

int TVisaoLog::PrimeiraVisivel() const { return int(SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0)); }

void TVisaoLog::FonteMudou() {
    alturaLinha_ = 0;
    larguras_.clear();
    if (linhas_ > 0) Mede(Texto());
    AjustaBarraHorizontal();
}

int TVisaoLog::LinhasVisiveis() const {
    RECT r{};
    SendMessageW(edit_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    if (alturaLinha_ <= 0) alturaLinha_ = MedeAlturaLinha(edit_);
    int n = (r.bottom - r.top) / alturaLinha_;
    return n > 0 ? n : 1;
}

bool TVisaoLog::NoFim() const {
    const int total = int(SendMessageW(edit_, EM_GETLINECOUNT, 0, 0));
    return PrimeiraVisivel() + LinhasVisiveis() >= total;
}

void TVisaoLog::Acrescenta(const std::wstring& linha) {
    int quebras = 0;
    std::wstring texto = ComCrLf(linha, quebras);
    Mede(Linhas(texto));
    if (linhas_ > 0) texto.insert(0, L"\r\n");

    const bool seguirFim = NoFim();
    const int primeira = PrimeiraVisivel();
    const int horizontal = GetScrollPos(edit_, SB_HORZ);
    DWORD selIni = 0, selFim = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selIni), reinterpret_cast<LPARAM>(&selFim));

    const int tamanho = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, tamanho, tamanho);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(texto.c_str()));
    linhas_ += 1 + quebras;

    int removidas = 0;
    DWORD caracteresRemovidos = 0;
    if (maximo_ > 0 && linhas_ > maximo_) {
        removidas = linhas_ - maximo_;
        caracteresRemovidos = DWORD(SendMessageW(edit_, EM_LINEINDEX, removidas, 0));
        SendMessageW(edit_, EM_SETSEL, 0, caracteresRemovidos);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
        linhas_ = maximo_;
        larguras_.erase(larguras_.begin(), larguras_.begin() + removidas);
    }

    // The user's selection stays where it was in the text that remains.
    auto desloca = [&](DWORD p) { return p > caracteresRemovidos ? p - caracteresRemovidos : 0; };
    SendMessageW(edit_, EM_SETSEL, desloca(selIni), desloca(selFim));
    // Before the view is placed: the bar takes a line's height from it.
    AjustaBarraHorizontal();

    const int total = int(SendMessageW(edit_, EM_GETLINECOUNT, 0, 0));
    int alvo = seguirFim ? total - LinhasVisiveis() : primeira - removidas;
    if (alvo < 0) alvo = 0;
    if (int delta = alvo - PrimeiraVisivel()) SendMessageW(edit_, EM_LINESCROLL, 0, delta);
    // Adding a wide line moved the view sideways to its end; it goes back to where it was.
    if (GetScrollPos(edit_, SB_HORZ) != horizontal)
        SendMessageW(edit_, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, horizontal), 0);
}

void TVisaoLog::Limpa() {
    SetWindowTextW(edit_, L"");
    linhas_ = 0;
    larguras_.clear();
    AjustaBarraHorizontal();
}

std::vector<std::wstring> TVisaoLog::Texto() const {
    if (linhas_ == 0) return {};
    return Linhas(TextoLargoDe(edit_));
}
