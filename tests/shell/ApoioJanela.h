#pragma once
#include <QString>
#include <deque>
#include <ostream>
#include <functional>
#include <string>
#include <vector>
#include "shell/qt/Dialogos.h"

// Readable failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << '"' << s.toStdString() << '"'; }

// Records what the window asks of the desktop and answers the folder picker from a list.
class TDialogosGravados : public IDialogos {
public:
    struct Pedido {
        QString titulo, botao, inicio;
    };
    std::deque<QString> respostas;  // next answers of the folder picker ("" = cancel)
    std::vector<Pedido> pedidos;
    std::vector<QString> informacoes;
    std::vector<QString> erros;
    std::vector<QString> pastasAbertas;

    QString SelecionaPasta(QWidget*, const QString& titulo, const QString& botao, const QString& inicio) override {
        pedidos.push_back({titulo, botao, inicio});
        if (respostas.empty()) return {};
        QString r = respostas.front();
        respostas.pop_front();
        return r;
    }
    void Informacao(QWidget*, const QString& texto) override { informacoes.push_back(texto); }
    void Erro(QWidget*, const QString& texto) override { erros.push_back(texto); }
    void AbrirPasta(const QString& pasta) override { pastasAbertas.push_back(pasta); }
};

// Runs the event loop until `condicao` holds or the time is up.
bool EsperaAte(const std::function<bool()>& condicao, int ms = 15000);
// Lets a running cycle end (its end handler runs on this thread).
bool EsperaFimDaVarredura(int ms = 15000);
