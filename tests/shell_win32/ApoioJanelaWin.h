#pragma once
#include <windows.h>
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "shell/win32/Dialogos.h"
#include "shell/win32/TextoJanela.h"

// Records what the window asks of the desktop and answers the folder picker from a list.
class TDialogosGravados : public IDialogos {
public:
    struct Pedido {
        std::string titulo, botao, inicio;
    };
    std::deque<std::string> respostas;  // next answers of the folder picker ("" = cancel)
    std::vector<Pedido> pedidos;
    std::vector<std::string> informacoes;
    std::vector<std::string> erros;
    std::vector<std::string> pastasAbertas;

    std::string SelecionaPasta(HWND, const std::string& titulo, const std::string& botao,
                               const std::string& inicio) override {
        pedidos.push_back({titulo, botao, inicio});
        if (respostas.empty()) return {};
        std::string r = respostas.front();
        respostas.pop_front();
        return r;
    }
    void Informacao(HWND, const std::string& texto) override { informacoes.push_back(texto); }
    void Erro(HWND, const std::string& texto) override { erros.push_back(texto); }
    void AbrirPasta(const std::string& pasta) override { pastasAbertas.push_back(pasta); }
};

// Answers the system's message boxes of this thread while it lives: each box's caption and
// text are kept, and the box is closed with its OK button.
class TRespondeCaixas {
public:
    struct Caixa {
        std::string titulo, texto;
    };
    TRespondeCaixas();
    ~TRespondeCaixas();
    std::vector<Caixa> caixas;

private:
    HHOOK gancho_ = nullptr;
};

// Runs the thread's messages until `condicao` holds or the time is up.
bool EsperaAte(const std::function<bool()>& condicao, int ms = 15000);
// Lets a running cycle end (its end handler runs on this thread).
bool EsperaFimDaVarredura(int ms = 15000);
// Clicks a button as the user does: its parent is told, and passes it on to the window.
void Clica(HWND botao);
// A control's place relative to its parent, in pixels at 96 DPI for a window at `dpi`.
RECT LugarNoPai(HWND controle, UINT dpi);
