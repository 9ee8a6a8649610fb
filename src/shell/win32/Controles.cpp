// The window and its controls: made from the form's table, found by their names.
#include "shell/win32/uPrincipal.h"
#include <commctrl.h>
#include "platform/Erro.h"
#include "platform/windows/Largo.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "shell/win32/Dialogos.h"
#include "shell/win32/IdsControles.h"
#include "shell/win32/Janela.h"
#include "shell/win32/TextoJanela.h"

using namespace Formulario;

// Order matters here: the classes are registered before the window is created, the controls need
// Handle as their parent, and AplicaDpi walks the list that CriaControles fills. The timer starts
// last, once the controls it may touch exist.
TForm1::TForm1(IDialogos* dialogos) {
    // A caller that passes its own dialogs keeps ownership of them and must keep them alive as
    // long as the form; dialogosProprios_ holds an object only when null was passed.
    if (!dialogos) {
        dialogosProprios_ = std::make_unique<TDialogosWin>();
        dialogos = dialogosProprios_.get();
    }
    dialogos_ = dialogos;
    RegistraClasses();
    // The shell broadcasts this message when it creates a task bar. Its number is assigned at run
    // time, so it is kept in a member and cannot be a case label in a switch.
    msgTaskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    msgEncerrar_ = RegisterWindowMessageW(MSG_ENCERRAR);

    // With neither a sizing border nor a maximize box the user cannot resize the window, so the
    // controls need placing only when the DPI changes.
    const DWORD estilo = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const DWORD estiloEx = WS_EX_CONTROLPARENT;
    // The size is for 96 DPI because the monitor is not known before the window exists; AplicaDpi
    // corrects it below.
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
    // The bridge is detached before anything is torn down, so it is already released from the
    // window when the handle is destroyed.
    ponte_->Solta();
    // A cycle still running keeps the bridge: it drops what arrives and releases the flag.
    if (EmExecucao.load() == 0) delete ponte_;
    // The icon goes while its owner window still exists, since the notification area knows it by
    // that window.
    TrayIcon1.Esconde();
    if (Handle) {
        // DestroyWindow sends messages synchronously; with the slot cleared, code reading it
        // during the destruction finds null and not a half-destroyed form.
        SetWindowLongPtrW(Handle, GWLP_USERDATA, 0);
        DestroyWindow(Handle);
    }
    // A popup menu that belongs to no window is not destroyed along with one, so it is released by
    // hand. Pictures and fonts follow, after the controls that used them are gone.
    if (PopupMenu1) DestroyMenu(PopupMenu1);
    LiberaImagens();
    fontes_.Libera();
}

IJanelaVarredura& TForm1::Janela() { return *ponte_; }
// Creates a child and records it in colocados_ with its unscaled rectangle. AplicaDpi later works
// from that rectangle, never from the current position, so repeated DPI changes add up no rounding
// errors. A control created without this call must be recorded by hand to get a place and a font.
HWND TForm1::Cria(const wchar_t* classe, const std::string& texto, DWORD estilo, DWORD estiloEx, HWND pai, int id,
                  TRet ret, TTipo tipo) {
    HWND h = CreateWindowExW(estiloEx, classe, Largo(texto).c_str(), WS_CHILD | WS_VISIBLE | estilo, ret.x, ret.y,
                             ret.w, ret.h, pai, reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr),
                             nullptr);
    colocados_.push_back({h, ret, tipo});
    return h;
}

// Walks the form's table once, creating each control under its parent and keeping the handles the
// rest of the form uses. The tab pages and their folder rows are made in the same pass, right
// after their tab control; the log view, the hints and the menu come after the loop.
void TForm1::CriaControles() {
    // The window procedure is ours from here on; creation messages went to DefWindowProc.
    SetWindowLongPtrW(Handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::ProcJanela));

    // An empty name means the window itself. Parents are looked up among the controls already
    // created, so a parent must come before its children in the table; otherwise the child lands
    // on the window.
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
                // Buttons and edits notify their direct parent, here the group box, so it is
                // subclassed to pass those messages on to the window.
                SetWindowSubclass(h, ProcConteiner, 1, 0);
                break;
            case TTipo::Abas:
                h = Cria(WC_TABCONTROLW, "", WS_TABSTOP | WS_CLIPSIBLINGS, 0, p, id, c.ret, c.tipo);
                for (size_t a = 0; a < ABAS.size(); ++a) {
                    std::wstring t = Largo(ABAS[a].titulo);
                    TCITEMW it{};
                    it.mask = TCIF_TEXT;
                    // pszText is not const, hence the local writable copy of the title; the tab
                    // control keeps its own copy of the text.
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
                // TRUE keeps the hint visible while the empty field has the focus.
                if (c.tipo == TTipo::Senha)
                    SendMessageW(h, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Largo(DICA_CHAVE).c_str()));
                break;
            case TTipo::Imagem:
                // An owner-drawn static paints nothing itself: its parent is asked to draw the
                // picture, and CarregaImagens invalidates it when the picture changes.
                h = Cria(L"STATIC", "", SS_OWNERDRAW, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Caixa:
                h = Cria(L"BUTTON", c.texto, WS_TABSTOP | BS_AUTOCHECKBOX, 0, p, id, c.ret, c.tipo);
                break;
            case TTipo::Indicador:
                h = ActivityIndicator1.Cria(p, id);
                // The spinner makes its own window without going through Cria, so it is added here
                // to be placed by AplicaDpi.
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
            // Folder pickers are created with their rows further down; an entry of this type in
            // the table creates nothing.
            case TTipo::Seletor:
                break;
        }
        // Only controls that have a member are matched; the others are still found by name through
        // Controle.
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
                // Pages are siblings of the tab control, not its children, and start at 1 by 1
                // until AplicaDpi fits them to the display area. Only the initial one is visible.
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
                // Stored by the index of the row's key, as CampoPasta reads it, and not by the
                // row's place i.
                camposPastas_[IndiceCampoPasta(l.chave)] = campo;
                seletores_[i] = Cria(L"BUTTON", "", WS_TABSTOP | BS_PUSHBUTTON | BS_ICON, 0, pag,
                                     Ids::BASE_SELETORES + int(i), NaLinha(SELETOR_LINHA, i), TTipo::Seletor);
            }
            // TCM_SETCURSEL sends no selection notification, so it must name the same tab whose
            // page was created visible.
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
        // The tool's window is the picker's parent, and uId holds the picker itself, as
        // TTF_IDISHWND requires; TTF_SUBCLASS lets the tooltip watch the mouse without relayed
        // messages.
        ti.hwnd = GetParent(s);
        ti.uId = reinterpret_cast<UINT_PTR>(s);
        ti.lpszText = dica.data();
        SendMessageW(dicas_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }

    // The icon's menu.
    PopupMenu1 = CreatePopupMenu();
    AppendMenuW(PopupMenu1, MF_STRING, Ids::Sair1, Largo(MENU_SAIR).c_str());
}

// Goes from name to id to handle, so it also finds controls nested in groups and pages, which
// GetDlgItem on the window would miss. The field of the row at index 2, for instance, has id 1200
// + 2 = 1202. Returns null for an unknown name or a control not created yet.
HWND TForm1::Controle(std::string_view nome) const {
    const int id = IdControle(nome);
    if (!id) return nullptr;
    for (const TColocado& c : colocados_)
        if (GetDlgCtrlID(c.hwnd) == id) return c.hwnd;
    // Pages are not in colocados_, so they are searched apart; their handles are still null while
    // the controls before the tab control are being created.
    for (HWND p : paginas_)
        if (p && GetDlgCtrlID(p) == id) return p;
    return nullptr;
}

HWND TForm1::CampoPasta(const std::string& chave) const { return camposPastas_[IndiceCampoPasta(chave)]; }

std::string TForm1::Texto(HWND controle) const { return TextoDe(controle); }

void TForm1::DefineTexto(HWND controle, const std::string& texto) { SetWindowTextW(controle, Largo(texto).c_str()); }

// Selecting by message does not notify the window, so the pages are switched here too. SW_SHOWNA
// shows the page without activating it.
void TForm1::MostraAba(size_t aba) {
    SendMessageW(PageControl1, TCM_SETCURSEL, aba, 0);
    for (size_t a = 0; a < paginas_.size(); ++a) ShowWindow(paginas_[a], a == aba ? SW_SHOWNA : SW_HIDE);
}

size_t TForm1::AbaAtual() const { return size_t(SendMessageW(PageControl1, TCM_GETCURSEL, 0, 0)); }
