#pragma once
#include <windows.h>
#include <deque>
#include <string>
#include <vector>

// The log view over a read-only multi-line EDIT control: lines are added at its end, only
// the most recent `maximo` are kept, and the view follows the end unless the user has
// scrolled up to read, also when a line is wider than the view. The vertical scroll bar is
// always there; the horizontal one only while a line is wider than the view.
class TVisaoLog {
public:
    TVisaoLog() = default;
    void Associa(HWND edit, int maximo);
    void Acrescenta(const std::wstring& linha);
    void Limpa();
    // The control took another font (another DPI): its line height is measured again.
    void FonteMudou();
    // The text as lines, for tests and the window's readers.
    std::vector<std::wstring> Texto() const;
    // Whether the last line stands inside the view.
    bool NoFim() const;
    int PrimeiraVisivel() const;
    int LinhasVisiveis() const;
    // Whether the horizontal scroll bar is shown.
    bool BarraHorizontal() const;

private:
    void AjustaBarraHorizontal();
    void Mede(const std::vector<std::wstring>& linhas);

    HWND edit_ = nullptr;
    int maximo_ = 0;
    int linhas_ = 0;  // 0 while empty; an empty line counts once added
    mutable int alturaLinha_ = 0;
    std::deque<int> larguras_;  // of each line kept, in pixels of the control's font
};
