#pragma once
#include <functional>
#include <string>
#include "atualizacao/Manifesto.h"

// The daily look at the update channel, made after a cycle (never during one) by the agents
// that run for long (the window, --headless). It asks the channel for its manifest, checks it
// against the public key installed beside the executable, and fetches and checks the installer
// it names. Nothing is written to the install folder: the installer, once it has passed every
// check, waits in the user's update folder for the shell to hand it to the platform's swap.
// Every refusal is one ERRO line in the day's log and never stops the agent.

struct TContextoAtualizacao {
    std::string urlCanal;        // [ATUALIZACAO] Url as read; empty: updates off
    std::string versaoAtual;     // this executable's
    std::string pastaExecutavel; // where the public key is, ending in the separator
    std::string pastaEstado;     // the user's update folder
    std::function<void(const std::string&)> linhaVisao;  // the window's log view
};

enum class TDesfechoAtualizacao {
    Desligada,    // no channel set, or a system that takes its updates from its packages
    NaoDevida,    // asked less than a day ago
    SemNovidade,  // the channel offers this version, or one that failed here
    Recusada,     // a refusal, logged
    Falhou,       // the channel could not be read, logged
    Pronta,       // a checked installer waits in `instalador`
};

struct TVerificacaoAtualizacao {
    TDesfechoAtualizacao desfecho = TDesfechoAtualizacao::Desligada;
    std::string instalador;  // its path, when Pronta
    TManifesto manifesto;
};

// Timeouts (ms) and the channel's file names.
inline constexpr long CANAL_CONEXAO_MS = 15000;
inline constexpr long CANAL_MANIFESTO_MS = 30000;
inline constexpr long CANAL_INSTALADOR_MS = 600000;

TVerificacaoAtualizacao VerificaAtualizacao(const TContextoAtualizacao& c);

// The origin of every log line of the updates.
inline constexpr const char* ORIGEM_ATUALIZACAO = "TAtualizacao";
