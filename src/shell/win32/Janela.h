#pragma once
#include <windows.h>

// What the window's own files share: its timers, its pictures, the class of its tab pages,
// and the pieces of its style and its procedures that the controls' creation uses.

extern const wchar_t* const CLASSE_PAGINA;
inline constexpr UINT_PTR ID_TIMER1 = 1;
inline constexpr UINT_PTR ID_TIMER_BANDEJA = 2;

// Pictures, in the order of TForm1::icones_.
enum : int { IC_BANDEJA1, IC_BANDEJA2, IC_EXECUTAR, IC_APAGAR, IC_LOG, IC_GRAVAR, IC_PASTA, IC_LOGO, IC_APLICACAO };

// The window's DPI, and the window size that gives a client area of `largura` × `altura`
// at `dpi`.
UINT DpiDaJanela(HWND h);
RECT JanelaParaCliente(int largura, int altura, DWORD estilo, DWORD estiloEx, UINT dpi);

// The window's and the tab pages' classes, registered once, with the common controls.
void RegistraClasses();
// Subclass procedures: a group box's or a page's messages go to the window; the log view
// neither keeps the Tab key nor selects its whole text when reached.
LRESULT CALLBACK ProcConteiner(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR);
LRESULT CALLBACK ProcMemo(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR);
