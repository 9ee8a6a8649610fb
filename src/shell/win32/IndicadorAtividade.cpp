/*
 * Draws a spinner in a child window of its own class. Cria makes the window and ties it to the
 * object, setAnimate starts or stops a timer, each tick advances passo_ and asks for a repaint,
 * and Pinta draws the ring from that step. The object must outlive its window, which keeps a plain
 * pointer to it.
 */
#include "shell/win32/IndicadorAtividade.h"
#include <cmath>

namespace {
constexpr int PONTOS = 12;
constexpr double PI = 3.14159265358979323846;
constexpr UINT_PTR TIMER_GIRO = 1;
// Twelve steps of 80 ms make one turn in 960 ms.
constexpr UINT INTERVALO_GIRO_MS = 80;
const wchar_t* const CLASSE = L"Vendrill.Indicador";

// `frente` over `fundo` with opacity `a` (0..1): GDI draws no translucent shapes.
COLORREF Mistura(COLORREF frente, COLORREF fundo, double a) {
    // Adding 0.5 rounds to the nearest value: 52 over 240 at opacity 0.5 gives 146.
    auto m = [a](int f, int b) { return int(b + (f - b) * a + 0.5); };
    return RGB(m(GetRValue(frente), GetRValue(fundo)), m(GetGValue(frente), GetGValue(fundo)),
               m(GetBValue(frente), GetBValue(fundo)));
}
}  // namespace

HWND TIndicadorAtividade::Cria(HWND pai, int id) {
    // The static local registers the class once, however many spinners are created.
    static const ATOM classe = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = CLASSE;
        return RegisterClassExW(&wc);
    }();
    (void)classe;
    hwnd_ = CreateWindowExW(0, CLASSE, L"", WS_CHILD | WS_VISIBLE, 0, 0, 48, 48, pai,
                            reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), this);
    return hwnd_;
}

void TIndicadorAtividade::setAnimate(bool animar) {
    // Repeating the current state neither restarts the timer nor repaints.
    if (animar == animando_) return;
    animando_ = animar;
    if (animar) SetTimer(hwnd_, TIMER_GIRO, INTERVALO_GIRO_MS, nullptr);
    else KillTimer(hwnd_, TIMER_GIRO);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void TIndicadorAtividade::Pinta(HDC dc) {
    RECT r{};
    GetClientRect(hwnd_, &r);
    const COLORREF fundo = GetSysColor(COLOR_BTNFACE);
    HBRUSH bFundo = CreateSolidBrush(fundo);
    FillRect(dc, &r, bFundo);
    DeleteObject(bFundo);
    // A still spinner is just background, which wipes the last dots after a stop.
    if (!animando_) return;
    const double lado = std::min(r.right, r.bottom);
    const double raioAnel = lado * 0.36, raioPonto = lado * 0.07;
    const double cx = r.right / 2.0, cy = r.bottom / 2.0;
    HGDIOBJ canetaAntiga = SelectObject(dc, GetStockObject(NULL_PEN));
    for (int i = 0; i < PONTOS; ++i) {
        // The dot at the head of the turn is brightest; the tail fades behind it.
        int atraso = (passo_ - i + PONTOS) % PONTOS;
        // With passo_ 0, dot 0 has delay 0 and brightness 1; dot 11 has delay 1 and about 0.92;
        // dot 1, with delay 11, has about 0.08.
        double brilho = 1.0 - atraso / double(PONTOS);
        // Squaring makes the tail fade faster, and the 0.15 floor keeps its last dots visible.
        HBRUSH b = CreateSolidBrush(Mistura(RGB(52, 120, 186), fundo, 0.15 + 0.85 * brilho * brilho));
        HGDIOBJ antigo = SelectObject(dc, b);
        // The quarter turn back puts dot 0 at the top; as y grows downwards, the dots run
        // clockwise.
        double ang = 2 * PI * i / PONTOS - PI / 2;
        double x = cx + raioAnel * std::cos(ang), y = cy + raioAnel * std::sin(ang);
        Ellipse(dc, int(x - raioPonto), int(y - raioPonto), int(x + raioPonto + 1), int(y + raioPonto + 1));
        SelectObject(dc, antigo);
        DeleteObject(b);
    }
    SelectObject(dc, canetaAntiga);
}

LRESULT CALLBACK TIndicadorAtividade::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<TIndicadorAtividade*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (m) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
            // WM_NCCREATE brings the object passed to CreateWindowExW; messages before it find
            // self null.
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
            break;
        }
        case WM_NCHITTEST: return HTTRANSPARENT;  // clicks go to what lies beneath
        case WM_TIMER:
            if (self && w == TIMER_GIRO) {
                self->passo_ = (self->passo_ + 1) % PONTOS;
                InvalidateRect(h, nullptr, FALSE);
            }
            return 0;
        // Pinta fills the whole background, so erasing first would only flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (self) self->Pinta(dc);
            EndPaint(h, &ps);
            return 0;
        }
    }
    return DefWindowProcW(h, m, w, l);
}
