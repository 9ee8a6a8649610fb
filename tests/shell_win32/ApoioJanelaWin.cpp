/*
 * Helpers that let a test drive real windows from one thread: a hook that records and answers
 * message boxes, a wait that keeps the messages running, and calls that click buttons and measure
 * controls. A hook procedure gets no user data, so GanchoCbt reaches the live TRespondeCaixas
 * through a thread-local pointer, set before the hook is installed and cleared after it is
 * removed.
 */
#include "ApoioJanelaWin.h"
#include "scan/Processa.h"

namespace {

thread_local TRespondeCaixas* respondedor = nullptr;

LRESULT CALLBACK GanchoCbt(int codigo, WPARAM w, LPARAM l) {
    if (codigo == HCBT_ACTIVATE && respondedor) {
        HWND caixa = reinterpret_cast<HWND>(w);
        wchar_t classe[32] = {};
        GetClassNameW(caixa, classe, 32);
        if (std::wstring(classe) == L"#32770") {
            TRespondeCaixas::Caixa c;
            c.titulo = TextoDe(caixa);
            // The box's text is its static control 0xFFFF.
            c.texto = TextoDe(GetDlgItem(caixa, 0xFFFF));
            respondedor->caixas.push_back(c);
            // Posted, not sent: the box is still being activated, so the OK is handled later, by
            // the box's own message loop.
            PostMessageW(caixa, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, codigo, w, l);
}

}  // namespace

TRespondeCaixas::TRespondeCaixas() {
    respondedor = this;
    gancho_ = SetWindowsHookExW(WH_CBT, GanchoCbt, nullptr, GetCurrentThreadId());
}

TRespondeCaixas::~TRespondeCaixas() {
    if (gancho_) UnhookWindowsHookEx(gancho_);
    respondedor = nullptr;
}

bool EsperaAte(const std::function<bool()>& condicao, int ms) {
    const ULONGLONG fim = GetTickCount64() + ULONGLONG(ms);
    while (!condicao()) {
        if (GetTickCount64() > fim) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));  // kept for whoever waits for it
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps 5 ms at most, so a condition that another thread changes without a message is
        // still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

bool EsperaFimDaVarredura(int ms) {
    return EsperaAte([] { return EmExecucao.load() == 0; }, ms);
}

void Clica(HWND botao) {
    SendMessageW(GetParent(botao), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(botao), BN_CLICKED),
                 reinterpret_cast<LPARAM>(botao));
}

RECT LugarNoPai(HWND controle, UINT dpi) {
    RECT r{};
    GetWindowRect(controle, &r);
    // A RECT is passed as two POINTs, which maps both corners from the screen to the parent.
    MapWindowPoints(nullptr, GetParent(controle), reinterpret_cast<POINT*>(&r), 2);
    auto d = [dpi](LONG v) { return LONG(MulDiv(int(v), 96, int(dpi))); };
    return {d(r.left), d(r.top), d(r.right - r.left), d(r.bottom - r.top)};  // x, y, w, h
}
