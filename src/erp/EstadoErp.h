#pragma once
#include <optional>
#include "platform/Relogio.h"

// Process-wide values of the ERP syncs, touched only by the scan cycle's worker thread.
// A last start that is empty means the sync has not passed its pace check since the
// process began.
extern std::optional<TMomento> UltimoStatusERP;
extern std::optional<TMomento> UltimoNfseERP;
extern std::optional<TMomento> UltimoDescartesERP;
// The notice that [BANCO_ERP] DATABASE is empty has been logged in this process.
extern bool AvisoBancoErpDado;

// Back to the values of a fresh process (tests).
void RedefinirEstadoErp();
