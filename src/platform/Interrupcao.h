#pragma once

// The process-wide request to abandon blocking work: the agent is ending (SIGTERM, SIGINT,
// Ctrl+C, the window's "Sair"). A stage stuck on a silent peer must not keep the process
// alive, so every wait on the network (the ERP's server, the portal) looks at this flag at
// least every few hundred milliseconds and gives up with an error when it is set. Nothing a
// peer has not confirmed is recorded on the way out, so abandoning loses nothing.
void PedeInterrupcao() noexcept;
bool InterrupcaoPedida() noexcept;
// Tests only: the next case starts without a pending request.
void LimpaInterrupcao() noexcept;

// What a wait that gave up for it says, wherever it was (the ERP's server, the portal).
inline constexpr const char* TEXTO_INTERROMPIDO = "interrompido: o agente está encerrando";

// The longest a wait sleeps before it looks at the flag again.
inline constexpr int INTERRUPCAO_FATIA_MS = 200;
