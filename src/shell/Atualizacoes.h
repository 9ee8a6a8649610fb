#pragma once
#include <functional>
#include <string>
#include <vector>

// The agent's side of its signed updates (Windows; on Linux the system's packages update it).
//
// The swap, once a cycle has ended and the installer has passed every check:
//  1. the running agent copies its own executable to the user's update folder and starts that
//     copy as the swap's watcher, then ends;
//  2. the watcher waits for the agent to be gone (the single-copy guard free), runs the
//     installer silently over the install folder (settings, key and store stay), and starts the
//     new agent;
//  3. the new agent, once its start-up steps have run, gives the watcher its sign;
//  4. without the sign within CONFIRMACAO_MS (the agent ended, hung, or the installer failed),
//     the watcher ends what it started, puts the previous executable back, records the version
//     as failed here (not tried again until a newer one appears) and starts the previous agent.

using TLinhaVisao = std::function<void(const std::string&)>;

// The running executable's version (the build's; VersaoAgente.cpp).
const char* VersaoAgente();

// After a cycle of a long-running agent, on the cycle's thread, before the next cycle can be
// claimed. True when the swap has begun and the agent must end now. `modo` is the argument the
// agent was started with ("" for the window, "--headless"), for the watcher to start it again.
bool AtualizacaoAposVarredura(const TLinhaVisao& linhaVisao, const std::string& modo);

// Once the guard is held and the start-up steps have run: the sign to the watcher, when this
// agent is the new version it started, and the outcome of the last update, shown once.
void ConfirmaAtualizacao(const TLinhaVisao& linhaVisao);

// The watcher (step 2 to 4): `args` are the ones AtualizacaoAposVarredura gave it.
inline constexpr const char* ARG_APLICAR_ATUALIZACAO = "--aplicar-atualizacao";
int ExecutaTroca(const std::vector<std::string>& args);

inline constexpr int CONFIRMACAO_MS = 60000;
inline constexpr int INSTALACAO_MS = 300000;
inline constexpr int SAIDA_AGENTE_MS = 120000;
