// The window's procedures: what its group boxes, tab pages and log view pass on, the
// worker's hand-offs as messages, and the window's messages turned into TForm1's handlers.
#include "shell/win32/uPrincipal.h"
#include <commctrl.h>
#include <memory>
#include "scan/Processa.h"
#include "shell/win32/IdsControles.h"
#include "shell/win32/Janela.h"
#include "shell/win32/Recursos.h"

using namespace Formulario;

const wchar_t* const CLASSE_PAGINA = L"Vendrill.Pagina";

namespace {

// The picker handlers in the order of the folder rows.
constexpr auto CLIQUES = CliquesDasLinhas<TForm1>();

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

}  // namespace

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

LRESULT CALLBACK TForm1::ProcJanela(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && self->Handle == h) return self->Mensagem(m, w, l);
    return DefWindowProcW(h, m, w, l);
}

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
