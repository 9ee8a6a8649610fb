#pragma once
// The main window as both shells must draw it, written out independently of the product's
// form table: the Qt window's tests and the Win32 window's read the same rows.
#include <string>
#include <vector>
#include "support/PastasEsperadas.h"

inline constexpr int LARGURA_ESPERADA = 1132;  // client area, pixels at 96 DPI
inline constexpr int ALTURA_ESPERADA = 640;

// A control's place relative to its parent (pixels at 96 DPI). A label's size follows its
// text: only its place is given. The log view fills its group box below the caption's band,
// whose height is the toolkit's: each window's test places it.
struct TLugarEsperado {
    const char* nome;
    const char* pai;  // empty: the window itself
    int x, y, w, h;
    const char* texto;  // nullptr: no caption to check
    bool soPosicao = false;
};

inline const std::vector<TLugarEsperado> LUGARES_ESPERADOS = {
    {"gb_caminhos", "", 8, 9, 465, 337, "Caminhos"},
    {"PageControl1", "gb_caminhos", 11, 22, 439, 299, nullptr},
    {"Label14", "", 19, 352, 0, 0, "URL do Painel PHP", true},
    {"Edit1", "", 16, 373, 447, 25, nullptr},
    {"Label18", "", 19, 408, 0, 0, "Chave do Contador", true},
    {"Edit2", "", 16, 429, 447, 25, nullptr},
    {"Image1", "", 8, 463, 179, 70, nullptr},
    {"chkIniciarWindows", "", 201, 489, 144, 17, "Iniciar com Windows "},
    {"ActivityIndicator1", "", 382, 466, 48, 48, nullptr},
    {"GroupBox2", "", 8, 536, 465, 94, ""},
    {"Button1", "GroupBox2", 23, 15, 100, 65, "Executar Sync."},
    {"Button2", "GroupBox2", 129, 16, 100, 65, "Apagar Log"},
    {"Button3", "GroupBox2", 235, 16, 100, 65, "Log.txt"},
    {"Button12", "GroupBox2", 341, 16, 100, 65, "Gravar Config."},
    {"GroupBox1", "", 484, 8, 639, 622, "Log."},
};

// A folder row's pieces inside its tab page.
inline constexpr int LARGURA_CAMPO_PASTA = 337, ALTURA_CAMPO_PASTA = 25;
inline constexpr int LARGURA_SELETOR = 32, ALTURA_SELETOR = 25;
