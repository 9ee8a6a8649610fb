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

// A sync of this cycle failed after waiting as long as a connection may take: the ERP's
// server is not answering, and the later syncs of the cycle leave it for the next one, so
// that a silent server costs one sync's bound per cycle instead of three. The cycle clears
// it before its ERP stages.
extern bool ErpSemRespostaNaVarredura;

// Back to the values of a fresh process (tests).
void RedefinirEstadoErp();
