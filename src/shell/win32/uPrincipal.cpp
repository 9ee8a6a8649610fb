#include "shell/win32/uPrincipal.h"
#include <commctrl.h>
#include "log/PastaLog.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "platform/Sistema.h"
#include "platform/windows/Largo.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/Encolhimento.h"
#include "shell/Partida.h"
#include "shell/win32/Dialogos.h"
#include "shell/win32/IdsControles.h"
#include "shell/win32/Recursos.h"
#include "shell/win32/TextoJanela.h"

using namespace Formulario;

const wchar_t* const MSG_ENCERRAR = L"Vendrill.Encerrar";
const wchar_t* const CLASSE_JANELA = L"Vendrill.TForm1";

namespace {

const wchar_t* const CLASSE_PAGINA = L"Vendrill.Pagina";
constexpr UINT_PTR ID_TIMER1 = 1;
constexpr UINT_PTR ID_TIMER_BANDEJA = 2;

// Pictures, in the order of TForm1::icones_.
enum : int { IC_BANDEJA1, IC_BANDEJA2, IC_EXECUTAR, IC_APAGAR, IC_LOG, IC_GRAVAR, IC_PASTA, IC_LOGO, IC_APLICACAO };

// The picker handlers in the order of the folder rows.
constexpr auto CLIQUES = CliquesDasLinhas<TForm1>();

// Per-monitor DPI calls exist from Windows 10 1607 on; older systems scale for us.
UINT DpiDaJanela(HWND h) {
    using F = UINT(WINAPI*)(HWND);
    static const F f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT d = f ? f(h) : 0;
    if (d) return d;
    HDC dc = GetDC(nullptr);
    d = UINT(GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(nullptr, dc);
    return d ? d : 96;
}

RECT JanelaParaCliente(int largura, int altura, DWORD estilo, DWORD estiloEx, UINT dpi) {
    RECT r{0, 0, largura, altura};
    using F = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const F f = reinterpret_cast<F>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (!f || !f(&r, estilo, FALSE, estiloEx, dpi)) AdjustWindowRectEx(&r, estilo, FALSE, estiloEx);
    return r;
}

// Group boxes and tab pages hold controls of their own; what those controls tell their
// parent (clicks, notifications, colours) is the window's business.
bool Encaminhavel(UINT m) {
    switch (m) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            return true;
    }
    return false;
}

LRESULT CALLBACK ProcConteiner(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (Encaminhavel(m)) return SendMessageW(GetAncestor(h, GA_ROOT), m, w, l);
    if (m == WM_ERASEBKGND) {
        // A group box draws only its frame; what lies inside it is the window's colour.
        RECT r{};
        GetClientRect(h, &r);
        FillRect(reinterpret_cast<HDC>(w), &r, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return DefSubclassProc(h, m, w, l);
}

LRESULT CALLBACK ProcPagina(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_CTLCOLORSTATIC: {
            // Labels on a tab page stand on the page's own colour.
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            SetTextColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        case WM_COMMAND:
        case WM_NOTIFY:
            return SendMessageW(GetAncestor(h, GA_ROOT), m, w, l);
    }
    return DefWindowProcW(h, m, w, l);
}

// The log view takes the focus in the Tab order, but neither keeps the Tab key nor selects
// its whole text when reached.
LRESULT CALLBACK ProcMemo(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (m == WM_GETDLGCODE) return DefSubclassProc(h, m, w, l) & ~(DLGC_WANTALLKEYS | DLGC_HASSETSEL | DLGC_WANTTAB);
    return DefSubclassProc(h, m, w, l);
}

void RegistraClasses() {
    static const bool feito = [] {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ProcPagina;
        wc.hInstance = inst;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        wc.lpszClassName = CLASSE_PAGINA;
        RegisterClassExW(&wc);

        WNDCLASSEXW wf{};
        wf.cbSize = sizeof wf;
        wf.lpfnWndProc = DefWindowProcW;  // TForm1 takes its window's messages once it is made
        wf.hInstance = inst;
        wf.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wf.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wf.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(IDI_APLICACAO));
        wf.lpszClassName = CLASSE_JANELA;
        RegisterClassExW(&wf);

        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
        InitCommonControlsEx(&icc);
        return true;
    }();
    (void)feito;
}

// The face narrowed as the form's rule says, by the average width of its characters.
HFONT CabeNaLargura(LOGFONTW lf, const std::vector<std::wstring>& textos, int largura) {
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
        lf.lfWidth = percentual == 100 ? larguraPropria : media * percentual / 100;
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
    if (media > 0) usa(percentual);
    SelectObject(dc, antiga);
    ReleaseDC(nullptr, dc);
    return f;
}

LOGFONTW Fonte(const wchar_t* face, int altura, int peso) {
    LOGFONTW lf{};
    lf.lfHeight = -altura;
    lf.lfWeight = peso;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
    return lf;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The worker's hand-offs

void TPonteJanela::PassoInicial() {
    // From another thread SendMessage waits until the window's thread has run the step;
    // from the window's own thread it runs the step at once.
    if (HWND h = janela_.load()) SendMessageW(h, WM_PASSO_INICIAL, 0, 0);
}

void TPonteJanela::LinhaLog(const std::string& linha) {
    HWND h = janela_.load();
    if (!h) return;
    auto* texto = new std::string(linha);
    if (!PostMessageW(h, WM_LINHA_LOG, 0, reinterpret_cast<LPARAM>(texto))) delete texto;
}

void TPonteJanela::FimVarredura() {
    HWND h = janela_.load();
    if (!h || !PostMessageW(h, WM_FIM_VARREDURA, 0, 0)) LiberaVarredura();
}

// ---------------------------------------------------------------------------------------

void TForm1::TFontes::Libera() {
    for (HFONT* f : {&base, &rotulo, &campo, &abas, &caixa})
        if (*f) {
            DeleteObject(*f);
            *f = nullptr;
        }
}

TForm1::TForm1(IDialogos* dialogos) {
    if (!dialogos) {
        dialogosProprios_ = std::make_unique<TDialogosWin>();
        dialogos = dialogosProprios_.get();
    }
    dialogos_ = dialogos;
    RegistraClasses();
    msgTaskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    msgEncerrar_ = RegisterWindowMessageW(MSG_ENCERRAR);

    const DWORD estilo = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD estiloEx = WS_EX_CONTROLPARENT;
    RECT r = JanelaParaCliente(LARGURA, ALTURA, estilo, estiloEx, 96);
    Handle = CreateWindowExW(estiloEx, CLASSE_JANELA, Largo(TITULO).c_str(), estilo, CW_USEDEFAULT, CW_USEDEFAULT,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!Handle) throw EErro("Nao foi possivel criar a janela principal.");
    ponte_ = new TPonteJanela(Handle);
    CriaControles();
    AplicaDpi(DpiDaJanela(Handle));

    // The timer runs from the window's creation.
    SetTimer(Handle, ID_TIMER1, INTERVALO_TIMER1_MS, nullptr);
    timer1Ativo_ = true;
}

TForm1::~TForm1() {
    ponte_->Solta();
    // A cycle still running keeps the bridge: it drops what arrives and releases the flag.
    if (EmExecucao.load() == 0) delete ponte_;
    TrayIcon1.Esconde();
    if (Handle) {
        SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
        DestroyWindow(Handle);
    }
    if (PopupMenu1) DestroyMenu(PopupMenu1);
    LiberaImagens();
    fontes_.Libera();
}

IJanelaVarredura& TForm1::Janela() { return *ponte_; }

LRESULT CALLBACK TForm1::ProcJanela(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->Handle == h) return self->Mensagem(m, w, l);
    return DefWindowProcW(h, m, w, l);
}

HWND TForm1::Cria(const wchar_t* classe, const std::string& texto, DWORD estilo, DWORD estiloEx, HWND pai, int id,
                  TRet ret, TTipo tipo) {
    HWND h = CreateWindowExW(estiloEx, classe, Largo(texto).c_str(), WS_CHILD | WS_VISIBLE | estilo, ret.x, ret.y,
                             ret.w, ret.h, pai, reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr),
                             nullptr);
    colocados_.push_back({h, ret, tipo});
    return h;
}

void TForm1::CriaControles() {
    // The window procedure is ours from here on; creation messages went to DefWindowProc.
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::ProcJanela));

    auto pai = [&](const char* nome) -> HWND {
        if (!*nome) return Handle;
        HWND p = Controle(nome);
        return p ? p : Handle;
    };
    for (const TControle& c : CONTROLES) {
        const int id = IdControle(c.nome);
        HWND p = pai(c.pai);
        HWND h = nullptr;
        switch (c.tipo) {
            case TTipo::Grupo:
                h = Cria(L"BUTTON", c.texto, BS_GROUPBOX, WS_EX_CONTROLPARENT, p, id, c.ret, c.tipo);
                SetWindowSubclass(h, ProcConteiner, 1, 0);
                break;
            case TTipo::Abas:
                h = Cria(WC_TABCONTROLW, "", WS_TABSTOP | WS_CLIPSIBLINGS, 0, p, id, c.ret, c.tipo);
                for (size_t a = 0; a < ABAS.size(); ++a) {
                    std::wstring t = Largo(ABAS[a].titulo);
                    TCITEMW it{};
                    it.mask = TCIF_TEXT;
                    it.pszText = t.data();
                    SendMessageW(h, TCM_INSERTITEMW, a, reinterpret_cast<LPARAM>(&it));
                }
                break;
            case TTipo::Rotulo:
                h = Cria(L"STATIC", c.texto, SS_LEFT | SS_NOPREFIX, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Campo:
            case TTipo::Senha:
                h = Cria(L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | (c.tipo == TTipo::Senha ? ES_PASSWORD : 0),
                         WS_EX_CLIENTEDGE, p, id, c.ret, c.tipo);
                if (c.tipo == TTipo::Senha)
                    SendMessageW(h, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Largo(DICA_CHAVE).c_str()));
                break;
            case TTipo::Imagem:
                h = Cria(L"STATIC", "", SS_OWNERDRAW, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Caixa:
                h = Cria(L"BUTTON", c.texto, WS_TABSTOP | BS_AUTOCHECKBOX, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Indicador:
                h = ActivityIndicator1.Cria(p, id);
                colocados_.push_back({h, c.ret, c.tipo});
                break;
            case TTipo::Botao:
                h = Cria(L"BUTTON", c.texto, WS_TABSTOP | BS_PUSHBUTTON, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Memo:
                h = Cria(L"EDIT", "",
                         WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                             ES_AUTOVSCROLL,
                         WS_EX_CLIENTEDGE, p, id, c.ret, c.tipo);
                SetWindowSubclass(h, ProcMemo, 1, 0);
                break;
            case TTipo::Seletor:
                break;
        }
        const std::string_view n = c.nome;
        if (n == "gb_caminhos") gb_caminhos = h;
        else if (n == "PageControl1") PageControl1 = h;
        else if (n == "Label14") Label14 = h;
        else if (n == "Edit1") Edit1 = h;
        else if (n == "Label18") Label18 = h;
        else if (n == "Edit2") Edit2 = h;
        else if (n == "Image1") Image1 = h;
        else if (n == "chkIniciarWindows") chkIniciarWindows = h;
        else if (n == "GroupBox2") GroupBox2 = h;
        else if (n == "Button1") Button1 = h;
        else if (n == "Button2") Button2 = h;
        else if (n == "Button3") Button3 = h;
        else if (n == "Button12") Button12 = h;
        else if (n == "GroupBox1") GroupBox1 = h;
        else if (n == "Memo1") Memo1 = h;

        // The tab pages follow their tab control, so the Tab key goes from the tabs into
        // the rows of the page shown.
        if (c.tipo == TTipo::Abas) {
            for (size_t a = 0; a < ABAS.size(); ++a) {
                paginas_[a] = CreateWindowExW(WS_EX_CONTROLPARENT, CLASSE_PAGINA, L"",
                                              WS_CHILD | WS_CLIPSIBLINGS | (a == ABA_INICIAL ? WS_VISIBLE : 0), 0, 0,
                                              1, 1, p, reinterpret_cast<HMENU>(INT_PTR(Ids::BASE_ABAS + int(a))),
                                              GetModuleHandleW(nullptr), nullptr);
            }
            for (size_t i = 0; i < LINHAS_PASTAS.size(); ++i) {
                const TLinhaPasta& l = LINHAS_PASTAS[i];
                HWND pag = paginas_[l.aba];
                Cria(L"STATIC", l.rotulo, SS_LEFT | SS_NOPREFIX, 0, pag, Ids::BASE_ROTULOS + int(i),
                     NaLinha(ROTULO_LINHA, i), TTipo::Rotulo);
                HWND campo = Cria(L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, pag,
                                  Ids::BASE_CAMPOS + int(i), NaLinha(CAMPO_LINHA, i), TTipo::Campo);
                camposPastas_[IndiceCampoPasta(l.chave)] = campo;
                seletores_[i] = Cria(L"BUTTON", "", WS_TABSTOP | BS_PUSHBUTTON | BS_ICON, 0, pag,
                                     Ids::BASE_SELETORES + int(i), NaLinha(SELETOR_LINHA, i), TTipo::Seletor);
            }
            SendMessageW(h, TCM_SETCURSEL, ABA_INICIAL, 0);
        }
    }
    visaoLog_.Associa(Memo1, LINHAS_LOG_MAX);

    // The pickers' hint.
    dicas_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, Handle,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    std::wstring dica = Largo(DICA_SELETOR);
    for (HWND s : seletores_) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = GetParent(s);
        ti.uId = reinterpret_cast<UINT_PTR>(s);
        ti.lpszText = dica.data();
        SendMessageW(dicas_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }

    // The icon's menu.
    PopupMenu1 = CreatePopupMenu();
    AppendMenuW(PopupMenu1, MF_STRING, Ids::Sair1, Largo(MENU_SAIR).c_str());
}

void TForm1::CarregaImagens() {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    auto carrega = [&](int id, int w, int h) {
        return static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(id), IMAGE_ICON, w, h, LR_DEFAULTCOLOR));
    };
    // The new pictures take their places before the old ones go: the icon and the buttons
    // never show a destroyed picture.
    HICON antigos[std::size(icones_)];
    std::copy(std::begin(icones_), std::end(icones_), antigos);
    HIMAGELIST listasAntigas[std::size(imagensBotoes_)];
    std::copy(std::begin(imagensBotoes_), std::end(imagensBotoes_), listasAntigas);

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
    const int figuras[4] = {IC_EXECUTAR, IC_APAGAR, IC_LOG, IC_GRAVAR};
    for (int i = 0; i < 4; ++i) {
        imagensBotoes_[i] = ImageList_Create(grande, grande, ILC_COLOR32 | ILC_MASK, 1, 0);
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
    MapWindowPoints(nullptr, gb_caminhos, reinterpret_cast<POINT*>(&r), 2);
    RECT area = r;
    SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (HWND p : paginas_)
        SetWindowPos(p, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // The pages stand after the tab control in the Tab order, and so below it: the tab
    // control leaves its display area to them.
    const RECT noAbas{area.left - r.left, area.top - r.top, area.right - r.left, area.bottom - r.top};
    HRGN regiao = CreateRectRgn(0, 0, r.right - r.left, r.bottom - r.top);
    HRGN buraco = CreateRectRgnIndirect(&noAbas);
    CombineRgn(regiao, regiao, buraco, RGN_DIFF);
    DeleteObject(buraco);
    SetWindowRgn(PageControl1, regiao, TRUE);  // the window owns the region from here on

    CarregaImagens();

    RECT janela = JanelaParaCliente(E(LARGURA), E(ALTURA), DWORD(GetWindowLongPtrW(Handle, GWL_STYLE)),
                                    DWORD(GetWindowLongPtrW(Handle, GWL_EXSTYLE)), dpi_);
    SetWindowPos(Handle, nullptr, 0, 0, janela.right - janela.left, janela.bottom - janela.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(Handle, nullptr, TRUE);
}

HWND TForm1::Controle(std::string_view nome) const {
    const int id = IdControle(nome);
    if (!id) return nullptr;
    for (const TColocado& c : colocados_)
        if (GetDlgCtrlID(c.hwnd) == id) return c.hwnd;
    for (HWND p : paginas_)
        if (p && GetDlgCtrlID(p) == id) return p;
    return nullptr;
}

HWND TForm1::CampoPasta(const std::string& chave) const { return camposPastas_[IndiceCampoPasta(chave)]; }

std::string TForm1::Texto(HWND controle) const { return TextoDe(controle); }

void TForm1::DefineTexto(HWND controle, const std::string& texto) { SetWindowTextW(controle, Largo(texto).c_str()); }

void TForm1::MostraAba(size_t aba) {
    SendMessageW(PageControl1, TCM_SETCURSEL, aba, 0);
    for (size_t a = 0; a < paginas_.size(); ++a) ShowWindow(paginas_[a], a == aba ? SW_SHOWNA : SW_HIDE);
}

size_t TForm1::AbaAtual() const { return size_t(SendMessageW(PageControl1, TCM_GETCURSEL, 0, 0)); }

// ---------------------------------------------------------------------------------------
// Messages

LRESULT TForm1::Mensagem(UINT m, WPARAM w, LPARAM l) {
    if (m == msgTaskbarCreated_ && m) {
        TrayIcon1.Recria();
        return 0;
    }
    if (m == msgEncerrar_ && m) {
        Sair1Click();
        return 0;
    }
    switch (m) {
        case WM_COMMAND:
            Comando(LOWORD(w), HIWORD(w));
            return 0;
        case WM_NOTIFY: {
            auto* n = reinterpret_cast<NMHDR*>(l);
            if (n->hwndFrom == PageControl1 && n->code == TCN_SELCHANGE) MostraAba(AbaAtual());
            return 0;
        }
        case WM_DRAWITEM: {
            auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
            if (d->hwndItem == Image1) {
                // The logo, centred, in proportion, on the window's own background.
                FillRect(d->hDC, &d->rcItem, GetSysColorBrush(COLOR_BTNFACE));
                ICONINFO ii{};
                BITMAP bm{};
                HICON logo = icones_[IC_LOGO];
                if (logo && GetIconInfo(logo, &ii)) {
                    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
                    if (ii.hbmColor) DeleteObject(ii.hbmColor);
                    if (ii.hbmMask) DeleteObject(ii.hbmMask);
                    const int lw = d->rcItem.right - d->rcItem.left, lh = d->rcItem.bottom - d->rcItem.top;
                    int iw = bm.bmWidth, ih = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
                    if (iw > 0 && ih > 0) {
                        const double k = std::min(double(lw) / iw, double(lh) / ih);
                        const int w2 = int(iw * k), h2 = int(ih * k);
                        DrawIconEx(d->hDC, d->rcItem.left + (lw - w2) / 2, d->rcItem.top + (lh - h2) / 2, logo, w2,
                                   h2, 0, nullptr, DI_NORMAL);
                    }
                }
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(l) == Memo1) {
                // The read-only log view reads as a page of text, not as a disabled field.
                SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
                SetTextColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOWTEXT));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_TIMER:
            if (w == ID_TIMER1) Timer1Timer();
            else if (w == ID_TIMER_BANDEJA) AlternaQuadroBandeja();
            return 0;
        case WM_BANDEJA:
            switch (LOWORD(l)) {
                case WM_LBUTTONUP: TrayIcon1Click(); break;
                case WM_RBUTTONUP:
                case WM_CONTEXTMENU: MostraMenu(); break;
            }
            return 0;
        case WM_PASSO_INICIAL:
            PassoInicial();
            return 0;
        case WM_LINHA_LOG: {
            std::unique_ptr<std::string> linha(reinterpret_cast<std::string*>(l));
            LogMemo(*linha);
            return 0;
        }
        case WM_FIM_VARREDURA:
            FimVarredura();
            return 0;
        case WM_SIZE:
            if (w == SIZE_MINIMIZED) PostMessageW(Handle, WM_MINIMIZADA, 0, 0);
            break;
        case WM_MINIMIZADA:
            if (!IsWindowVisible(Handle) || IsIconic(Handle)) ApplicationEvents1Minimize();
            return 0;
        case WM_CLOSE:
            // Closing the window hides it to the icon; the agent keeps running.
            if (FecharPrograma) Encerra();
            else HideToTrayIcon();
            return 0;
        case WM_QUERYENDSESSION:
            // Never hold up the user's log-off.
            SessaoTerminando();
            return TRUE;
        case WM_ENDSESSION:
            if (w) {
                SessaoTerminando();
                TrayIcon1.Esconde();
            }
            return 0;
        case WM_DPICHANGED: {
            AplicaDpi(HIWORD(w));
            const RECT* s = reinterpret_cast<const RECT*>(l);
            SetWindowPos(Handle, nullptr, s->left, s->top, s->right - s->left, s->bottom - s->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
    }
    return DefWindowProcW(Handle, m, w, l);
}

void TForm1::Comando(int id, int codigo) {
    if (id == Ids::Sair1) {
        Sair1Click();
        return;
    }
    if (codigo != BN_CLICKED) return;
    if (id >= Ids::BASE_SELETORES && id < Ids::BASE_SELETORES + int(CLIQUES.size())) {
        (this->*CLIQUES[size_t(id - Ids::BASE_SELETORES)])();
        return;
    }
    const HWND h = GetDlgItem(GroupBox2, id);
    if (!h) return;
    if (h == Button1) Button1Click();
    else if (h == Button2) Button2Click();
    else if (h == Button3) Button3Click();
    else if (h == Button12) Button12Click();
}

void TForm1::MostraMenu() {
    POINT p{};
    GetCursorPos(&p);
    // The menu closes when the user clicks elsewhere only if the window is in front.
    SetForegroundWindow(Handle);
    TrackPopupMenu(PopupMenu1, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, p.x, p.y, 0, Handle, nullptr);
    PostMessageW(Handle, WM_NULL, 0, 0);
}

// ---------------------------------------------------------------------------------------
// Start-up, window and icon

void TForm1::FormCreate() {
    try {
        ExecutaPartida({[this](const std::string& linha) { LogMemo(linha); }, [this] { HideToTrayIcon(); },
                        [this] { carregaConfiguracao(); }, [this] { execute(); }});
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
    // A main window that is minimised when the message loop starts minimises the
    // application once more, which switches the icon's animation on.
    PostMessageW(Handle, WM_MINIMIZADA, 0, 0);
}

void TForm1::HideToTrayIcon() {
    if (!BandejaDisponivel() || !TrayIcon1.Mostra()) {
        // Without an icon a hidden window could not come back: it waits in the task bar.
        if (!IsIconic(Handle)) ShowWindow(Handle, SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(Handle, SW_HIDE);
}

void TForm1::ApplicationEvents1Minimize() {
    // Without an icon, minimised in the task bar is the only way back.
    if (!BandejaDisponivel() || !TrayIcon1.Mostra()) return;
    HideToTrayIcon();
    if (!animacaoLigada_) {
        animacaoLigada_ = true;
        SetTimer(Handle, ID_TIMER_BANDEJA, INTERVALO_BANDEJA_MS, nullptr);
    }
}

void TForm1::ShowFromTrayIcon() {
    TrayIcon1.Esconde();
    if (!jaMostrada_) {
        jaMostrada_ = true;
        // Centred on the screen the first time.
        RECT janela{}, area{};
        GetWindowRect(Handle, &janela);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(Handle, MONITOR_DEFAULTTOPRIMARY), &mi);
        area = mi.rcWork;
        const int w = janela.right - janela.left, h = janela.bottom - janela.top;
        SetWindowPos(Handle, nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Handle, IsIconic(Handle) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(Handle);
}

void TForm1::TrayIcon1Click() { ShowFromTrayIcon(); }

void TForm1::AlternaQuadroBandeja() { TrayIcon1.Alterna(); }

void TForm1::Sair1Click() { Encerra(); }

void TForm1::Encerra() {
    // Ends the message loop without a close request; the entry point ends the process
    // at once, without waiting for a cycle that is running. The icon goes first: the
    // notification area would keep a dead one until the pointer passed over it.
    TrayIcon1.Esconde();
    PostQuitMessage(0);
}

void TForm1::SessaoTerminando() {
    // Refusing the close at the end of the session would hold up the user's log-off.
    FecharPrograma = true;
}

void TForm1::ErroGeral(const std::exception& e) { dialogos_->Erro(Handle, TextoDoErro(e)); }

// ---------------------------------------------------------------------------------------
// Scan cycle

void TForm1::execute() {
    if (!IniciaVarredura(Janela())) dialogos_->Informacao(Handle, "Já está executando.");
}

void TForm1::Timer1Timer() { IniciaVarredura(Janela()); }

void TForm1::Button1Click() { execute(); }

void TForm1::PassoInicial() {
    ActivityIndicator1.setAnimate(true);
    KillTimer(Handle, ID_TIMER1);
    timer1Ativo_ = false;
}

void TForm1::LogMemo(const std::string& linha) { visaoLog_.Acrescenta(Largo(linha)); }

void TForm1::FimVarredura() {
    LiberaVarredura();
    ActivityIndicator1.setAnimate(false);
    // The next tick comes 30 seconds after this cycle's end.
    SetTimer(Handle, ID_TIMER1, INTERVALO_TIMER1_MS, nullptr);
    timer1Ativo_ = true;
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::carregaConfiguracao() { CarregaNosCampos(*this); }

void TForm1::Button12Click() { GravaDosCampos(*this); }

std::string TForm1::TextoPasta(size_t campo) const { return Texto(camposPastas_[campo]); }
void TForm1::DefinePasta(size_t campo, const std::string& texto) { DefineTexto(camposPastas_[campo], texto); }
std::string TForm1::TextoUrl() const { return Texto(Edit1); }
void TForm1::DefineUrl(const std::string& texto) { DefineTexto(Edit1, texto); }
std::string TForm1::TextoChave() const { return Texto(Edit2); }
void TForm1::DefineChave(const std::string& texto) { DefineTexto(Edit2, texto); }
bool TForm1::IniciarWindowsMarcado() const { return SendMessageW(chkIniciarWindows, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TForm1::MarcaIniciarWindows(bool marcado) {
    SendMessageW(chkIniciarWindows, BM_SETCHECK, marcado ? BST_CHECKED : BST_UNCHECKED, 0);
}
void TForm1::Informa(const std::string& mensagem) { dialogos_->Informacao(Handle, mensagem); }

void TForm1::Foca(TFocoGravacao foco) {
    if (foco == TFocoGravacao::Url) SetFocus(Edit1);
    else if (foco == TFocoGravacao::Chave) SetFocus(Edit2);
}

std::string TForm1::SelecionaDiretorio() {
    const std::string pasta = PastaExecutavel();
    return dialogos_->SelecionaPasta(Handle, TITULO_SELETOR, BOTAO_SELETOR, std::string(SemSeparadorFinal(pasta)));
}

void TForm1::PreenchePasta(const char* chave) {
    const std::string escolhida = Aparado(SelecionaDiretorio());
    if (!escolhida.empty()) DefineTexto(CampoPasta(chave), escolhida);
}

VENDRILL_DEFINE_SELETORES

// ---------------------------------------------------------------------------------------
// Log files

void TForm1::Button2Click() {
    for (const std::string& arquivo : ApagaArquivosDeLog()) dialogos_->Informacao(Handle, "Não consegui excluir " + arquivo);
    visaoLog_.Limpa();
}

void TForm1::Button3Click() {
    if (PastaLogExiste()) dialogos_->AbrirPasta(PastaLog());
}
