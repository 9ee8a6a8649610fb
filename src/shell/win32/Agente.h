#pragma once
#include <string>
#include "platform/InstanciaUnica.h"

class IDialogos;

// The desktop agent once the guard has been tried: refuses a second copy with its message
// box, otherwise creates the window, runs the start-up and the message loop. Returns when
// the loop has ended (or at once for a second copy).
int RodaAgenteDesktop(IDialogos* dialogos, TInstanciaUnica::Estado guarda);

// The desktop agent: guard, window, message loop. Ends the process itself.
[[noreturn]] void ExecutaDesktop();

// The installer's helper: writes the portal URL and the accountant key that the installer
// put in this process's environment (never on a command line) into the settings file, the
// key in protected form. Exit code 0 written, 2 URL refused, 3 key refused (a blank inside),
// 4 key too long to keep, 1 error.
int ExecutaConfiguracaoInstalacao();
extern const char* const ARG_CONFIGURACAO_INSTALACAO;  // "--configurar-instalacao"
extern const wchar_t* const AMBIENTE_URL;               // the environment variables it reads
extern const wchar_t* const AMBIENTE_CHAVE;
