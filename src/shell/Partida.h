#pragma once
#include <functional>
#include <string>

// The start-up steps every way of running shares, in their order: the log's first line, the
// log view's first lines, hiding to the icon, the local store's settings, the settings
// form's load, the first cycle. A shell gives what each step means to it (a step it has not
// is left empty); an error stops the steps that remain and reaches the caller.
struct TPassosPartida {
    std::function<void(const std::string&)> linhaVisao;
    std::function<void()> esconde;
    std::function<void()> carregaConfiguracao;
    std::function<void()> executa;
};
void ExecutaPartida(const TPassosPartida& passos);
