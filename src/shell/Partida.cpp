#include "shell/Partida.h"
#include "log/Log.h"
#include "platform/Regional.h"
#include "settings/Configuracao.h"

void ExecutaPartida(const TPassosPartida& passos) {
    TLog::GetInstance()->INFO("TForm1.FormCreate", "INICIANDO APLICAÇÃO");
    passos.linhaVisao(Carimbo() + " - Iniciando a Aplicação.");
    passos.linhaVisao("");
    if (passos.esconde) passos.esconde();
    LerBancoLocal();
    passos.carregaConfiguracao();
    if (passos.executa) passos.executa();
}
