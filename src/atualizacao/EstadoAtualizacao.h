#pragma once
#include <cstdint>
#include <string>
#include "platform/Relogio.h"

// What the updates keep between runs, in a small file of the user's update folder (never in
// the install folder, which nothing but an applied update changes):
// - when the channel was last asked, recorded before the request goes, so a channel that is
//   down or slow, or an agent killed while it waits, costs at most one request a day;
// - the version that failed to start here, not tried again until a newer one appears;
// - the outcome of the last update, for the next agent to show once.
struct TEstadoAtualizacao {
    int64_t ultimaVerificacao = 0;  // seconds since the Unix epoch; 0: never
    std::string versaoRecusada;
    std::string aviso;
};

inline constexpr const char* NOME_ESTADO_ATUALIZACAO = "estado.txt";
inline constexpr int64_t INTERVALO_VERIFICACAO_S = 24 * 3600;

// A missing or unreadable file is an empty state.
TEstadoAtualizacao LeEstadoAtualizacao(const std::string& pasta);
// Raises EErro with the system's reason.
void GravaEstadoAtualizacao(const std::string& pasta, const TEstadoAtualizacao& e);
// The channel is due when it was never asked, when a day has passed, or when the clock is now
// before the last request (a clock set back would otherwise hold the updates for as long).
bool VerificacaoDevida(const TEstadoAtualizacao& e, TMomento agora);
