// The window's style and DPI: its fonts (narrowed where a wider face stands in), its
// pictures at the sizes a DPI asks for, and where every control stands at that DPI.
#include "shell/win32/uPrincipal.h"
#include <commctrl.h>
#include "platform/windows/Largo.h"
#include "shell/Encolhimento.h"
#include "shell/win32/Janela.h"
#include "shell/win32/Recursos.h"

using namespace Formulario;

// Per-monitor DPI calls exist from Windows 10 1607 on; older systems scale for us.
UINT DpiDaJanela(HWND h) {
    using F = UINT(WINAPI*)(HWND);
    // Looked up at run time, once, so that the program still loads where user32 lacks the
    // function. A zero answer, as for an invalid window, falls through to the screen's DPI and
    // finally to 96.
    static const F f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT d = f ? f(h) : 0;
    if (d) return d;
    HDC dc = GetDC(nullptr);
    d = UINT(GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(nullptr, dc);
    return d ? d : 96;
}

// The rectangle grows outwards from the client area, so left and top usually turn negative:
// callers must take right - left and bottom - top as the size. FALSE means the window has no menu
// bar.
RECT JanelaParaCliente(int largura, int altura, DWORD estilo, DWORD estiloEx, UINT dpi) {
    RECT r{0, 0, largura, altura};
    using F = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const F f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!f || !f(&r, estilo, FALSE, estiloEx, dpi)) AdjustWindowRectEx(&r, estilo, FALSE, estiloEx);
    return r;
}

namespace {

// The face narrowed as the form's rule says, by the average width of its characters.
HFONT CabeNaLargura(LOGFONTW lf, const std::vector<std::wstring>& textos, int largura) {
    // Measures the texts on the screen's device context, trying narrower versions of the face
    // until LarguraDaFonteQueCabe settles on a percentage. The returned font belongs to the
    // caller, which keeps it in fontes_.
    HDC dc = GetDC(nullptr);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ antiga = SelectObject(dc, f);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const int media = tm.tmAveCharWidth;
    const LONG larguraPropria = lf.lfWidth;
    int atual = 100;
    auto usa = [&](int percentual) {
        if (percentual == atual) return;
        atual = percentual;
        // Integer division rounds down: an average width of 8 at 85 percent gives 680 / 100 = 6.
        // At 100 percent the face's own width is restored.
        lf.lfWidth = percentual == 100 ? larguraPropria : media * percentual / 100;
        // A font must not be deleted while selected in a device context, so the old one goes back
        // first.
        SelectObject(dc, antiga);
        DeleteObject(f);
        f = CreateFontIndirectW(&lf);
        SelectObject(dc, f);
    };
    const int percentual = LarguraDaFonteQueCabe(largura, [&](int p) {
        if (media <= 0) return 0;  // a face that tells no width cannot be narrowed
        usa(p);
        int total = 0;
        for (const auto& t : textos) {
            SIZE s{};
            GetTextExtentPoint32W(dc, t.c_str(), int(t.size()), &s);
            total += s.cx;
        }
        return total;
    });
    // The last percentage measured need not be the one chosen, so the chosen one is applied again;
    // this costs nothing if it is already in use.
    if (media > 0) usa(percentual);
    SelectObject(dc, antiga);
    ReleaseDC(nullptr, dc);
    return f;
}

LOGFONTW Fonte(const wchar_t* face, int altura, int peso) {
    LOGFONTW lf{};
    // A negative height asks for the height of the characters, without the internal leading that a
    // positive one would include.
    lf.lfHeight = -altura;
    lf.lfWeight = peso;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return lf;
}

}  // namespace

// Clears each handle as it deletes it, so a second call does nothing. It runs at every DPI change
// and once more in the destructor.
void TForm1::TFontes::Libera() {
    for (HFONT* f : {&base, &rotulo, &campo, &abas, &caixa})
        if (*f) {
            DeleteObject(*f);
            *f = nullptr;
        }
}

// Reloads all pictures at the current DPI and hands them to the buttons, the window and the icon.
// dpi_ must be set and the controls created before it runs.
void TForm1::CarregaImagens() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    auto carrega = [&](int id, int w, int h) {
        // Loaded without LR_SHARED, so each icon is the form's own and must be destroyed by it.
        return static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(id), IMAGE_ICON, w, h, LR_DEFAULTCOLOR));
    };
    // The new pictures take their places before the old ones go: the icon and the buttons
    // never show a destroyed picture.
    HICON antigos[std::size(icones_)];
    std::copy(std::begin(icones_), std::end(icones_), antigos);
    HIMAGELIST listasAntigas[std::size(imagensBotoes_)];
    std::copy(std::begin(imagensBotoes_), std::end(imagensBotoes_), listasAntigas);

    // Pictures shown by the system take the system's small icon size; those on the form scale with
    // its DPI.
    const int bandeja = GetSystemMetrics(SM_CXSMICON);
    icones_[IC_BANDEJA1] = carrega(IDI_BANDEJA1, bandeja, bandeja);
    icones_[IC_BANDEJA2] = carrega(IDI_BANDEJA2, bandeja, bandeja);
    const int grande = E(LADO_IMAGEM_BOTAO), pequena = E(LADO_IMAGEM_SELETOR);
    icones_[IC_EXECUTAR] = carrega(IDI_EXECUTAR, grande, grande);
    icones_[IC_APAGAR] = carrega(IDI_APAGAR, grande, grande);
    icones_[IC_LOG] = carrega(IDI_LOG, grande, grande);
    icones_[IC_GRAVAR] = carrega(IDI_GRAVAR, grande, grande);
    icones_[IC_PASTA] = carrega(IDI_PASTA, pequena, pequena);
    const TRet logo = Formulario::Controle("Image1")->ret;
    icones_[IC_LOGO] = carrega(IDI_LOGO, E(logo.w), E(logo.h));
    icones_[IC_APLICACAO] = carrega(IDI_APLICACAO, bandeja, bandeja);

    // The large buttons: the picture above the caption, 3 pixels from the top.
    HWND botoes[4] = {Button1, Button2, Button3, Button12};
    // Paired with botoes by position: Button1 gets IC_EXECUTAR and Button12 gets IC_GRAVAR.
    const int figuras[4] = {IC_EXECUTAR, IC_APAGAR, IC_LOG, IC_GRAVAR};
    for (int i = 0; i < 4; ++i) {
        imagensBotoes_[i] = ImageList_Create(grande, grande, ILC_COLOR32 | ILC_MASK, 1, 0);
        // The list keeps its own copy of the icon, but the button only refers to the list, which
        // must therefore outlive its use there.
        ImageList_AddIcon(imagensBotoes_[i], icones_[figuras[i]]);
        BUTTON_IMAGELIST bil{};
        bil.himl = imagensBotoes_[i];
        bil.margin = {0, E(TOPO_IMAGEM_BOTAO), 0, 0};
        bil.uAlign = BUTTON_IMAGELIST_ALIGN_TOP;
        SendMessageW(botoes[i], BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    }
    for (HWND s : seletores_) SendMessageW(s, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icones_[IC_PASTA]));
    SendMessageW(Handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icones_[IC_APLICACAO]));
    TrayIcon1.Configura(Handle, WM_BANDEJA, icones_[IC_BANDEJA1], icones_[IC_BANDEJA2], Largo(TITULO));
    InvalidateRect(Image1, nullptr, TRUE);

    // Nothing refers to the previous set any more. On the first call all its entries are null and
    // nothing is released.
    for (HIMAGELIST l : listasAntigas)
        if (l) ImageList_Destroy(l);
    for (HICON i : antigos)
        if (i) DestroyIcon(i);
}

void TForm1::LiberaImagens() {
    for (HIMAGELIST& l : imagensBotoes_)
        if (l) {
            ImageList_Destroy(l);
            l = nullptr;
        }
    for (HICON& i : icones_)
        if (i) {
            DestroyIcon(i);
            i = nullptr;
        }
}

// Lays the whole window out for a DPI, at creation and whenever it changes. Steps depend on
// earlier ones: fonts are scaled by dpi_, the tab control's display area depends on its size, font
// and padding, and the pages fill that area.
void TForm1::AplicaDpi(UINT dpi) {
    dpi_ = dpi ? dpi : 96;
    fontes_.Libera();
    LOGFONTW base = Fonte(L"Tahoma", E(11), FW_NORMAL);
    LOGFONTW rotulo = Fonte(L"Segoe UI Semibold", E(13), FW_BOLD);
    LOGFONTW campo = Fonte(L"Segoe UI", E(13), FW_NORMAL);
    fontes_.base = CreateFontIndirectW(&base);
    fontes_.rotulo = CreateFontIndirectW(&rotulo);
    fontes_.campo = CreateFontIndirectW(&campo);
    {
        std::vector<std::wstring> titulos;
        for (const auto& a : ABAS) titulos.push_back(Largo(a.titulo));
        // The tab titles start from the label font and the check box from the field font, each
        // narrowed only as far as its text needs to fit.
        fontes_.abas = CabeNaLargura(rotulo, titulos, E(LARGURA_TITULOS_ABAS));
        fontes_.caixa =
            CabeNaLargura(campo, {Largo(Formulario::Controle("chkIniciarWindows")->texto)}, E(LARGURA_TEXTO_CAIXA));
    }

    for (const TColocado& c : colocados_) {
        SetWindowPos(c.hwnd, nullptr, E(c.ret.x), E(c.ret.y), E(c.ret.w), E(c.ret.h), SWP_NOZORDER | SWP_NOACTIVATE);
        HFONT f = fontes_.base;
        switch (c.tipo) {
            case TTipo::Rotulo: f = fontes_.rotulo; break;
            case TTipo::Abas: f = fontes_.abas; break;
            case TTipo::Caixa: f = fontes_.caixa; break;
            case TTipo::Campo:
            case TTipo::Senha:
            case TTipo::Botao: f = fontes_.campo; break;
            default: break;
        }
        SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    }
    SendMessageW(PageControl1, TCM_SETPADDING, 0, MAKELPARAM(E(5), E(3)));
    visaoLog_.FonteMudou();

    // The pages fill the tab control's display area.
    RECT r{};
    GetWindowRect(PageControl1, &r);
    // SetWindowPos takes coordinates of the parent's client area, so this mapping holds only while
    // gb_caminhos is the pages' parent. The count of 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, gb_caminhos, reinterpret_cast<POINT*>(&r), 2);
    RECT area = r;
    // FALSE turns the window's rectangle into the display area below the tabs; TRUE would do the
    // reverse.
    SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (HWND p : paginas_)
        SetWindowPos(p, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // The pages stand after the tab control in the Tab order, and so below it: the tab
    // control leaves its display area to them.
    const RECT noAbas{area.left - r.left, area.top - r.top, area.right - r.left, area.bottom - r.top};
    // Window regions count from the window's own corner, not its parent's. With the tab control at
    // (10, 20) and its display area starting at (14, 46), the hole starts at (4, 26).
    HRGN regiao = CreateRectRgn(0, 0, r.right - r.left, r.bottom - r.top);
    HRGN buraco = CreateRectRgnIndirect(&noAbas);
    CombineRgn(regiao, regiao, buraco, RGN_DIFF);
    DeleteObject(buraco);
    SetWindowRgn(PageControl1, regiao, TRUE);  // the window owns the region from here on

    CarregaImagens();

    // The styles are read back from the window, so the frame is measured as it really is.
    RECT janela = JanelaParaCliente(E(LARGURA), E(ALTURA), DWORD(GetWindowLongPtrW(Handle, GWL_STYLE)),
                                    DWORD(GetWindowLongPtrW(Handle, GWL_EXSTYLE)), dpi_);
    SetWindowPos(Handle, nullptr, 0, 0, janela.right - janela.left, janela.bottom - janela.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(Handle, nullptr, TRUE);
}
