/*
 * Turns the start-with-session choice into registering or removing the autostart entry, logging
 * standard exceptions so that callers continue.
 */
#include "settings/InciarComWindows.h"
#include <exception>
#include "log/Log.h"
#include "platform/InicioSessao.h"
#include "platform/Sistema.h"

void InciarComWindows(bool iniciar) {
    try {
        if (iniciar)
            RegistraInicioSessao(CaminhoExecutavel());
        else
            RemoveInicioSessao();
    } catch (const std::exception& e) {
        TLog::GetInstance()->ERRO("InciarComWindows", e.what());
    }
}
