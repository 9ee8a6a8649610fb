#pragma once
#include "platform/InicioSessao.h"

// Start with the user's session (the platform's autostart entry): true registers the
// executable, false removes the entry when it exists. Failures are logged, never raised.
void InciarComWindows(bool iniciar);
