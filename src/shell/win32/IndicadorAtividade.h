#pragma once
#include <windows.h>

// A small spinner: a ring of twelve dots whose bright sector turns while a cycle runs.
// Still, it draws nothing, as the window shows no indicator between cycles.
class TIndicadorAtividade {
public:
    HWND Cria(HWND pai, int id);
    void setAnimate(bool animar);
    bool Animate() const { return animando_; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
    void Pinta(HDC dc);

    HWND hwnd_ = nullptr;
    bool animando_ = false;
    int passo_ = 0;
};
