#pragma once
#include <string>
#include "platform/InstanciaUnica.h"
#include "shell/Argumentos.h"

class IDialogos;
class QApplication;

// The application's name and Qt's texts in Portuguese. No display name is set: the desktop
// would append it to every window's title, and the folder dialog's must read exactly
// "Selecione o Diretório".
void IdentificaAplicacao();
// The above, the window's look, and a process that outlives its hidden window.
void PreparaAplicacao(QApplication& app);

// The desktop agent: guard, window, message loop. Ends the process itself.
[[noreturn]] void ExecutaDesktop(int argc, char** argv);

// The desktop agent once the application object exists: refuses a second copy with its
// message box, otherwise creates the window, runs the start-up and the message loop.
// Returns when the loop has ended (or at once for a second copy).
int RodaAgenteDesktop(IDialogos* dialogos, TInstanciaUnica::Estado guarda);
