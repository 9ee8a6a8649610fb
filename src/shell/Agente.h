#pragma once
#include <string>
#include "platform/InstanciaUnica.h"
#include "shell/Argumentos.h"

class IDialogos;

// The desktop agent: guard, window, message loop. Ends the process itself.
[[noreturn]] void ExecutaDesktop(int argc, char** argv);

// The desktop agent once the application object exists: refuses a second copy with its
// message box, otherwise creates the window, runs the start-up and the message loop.
// Returns when the loop has ended (or at once for a second copy).
int RodaAgenteDesktop(IDialogos* dialogos, TInstanciaUnica::Estado guarda);
