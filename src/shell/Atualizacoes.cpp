/*
 * Carries an agent update from a finished cycle to a confirmed start, across three processes. The
 * running agent saves a copy of its executable and starts it as the watcher; the watcher waits for
 * the single-copy guard, runs the installer and starts the new agent with two environment
 * variables; the new agent answers through the signal they name. A failure after the guard is
 * obtained leads to the rollback, which leaves a notice in the state folder for the next start to
 * show. The argument order, the variables and the notice format are contracts between these
 * processes, so both ends must change together.
 */
#include "shell/Atualizacoes.h"
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include "atualizacao/Atualizacao.h"
#include "atualizacao/EstadoAtualizacao.h"
#include "log/Log.h"
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/InstanciaUnica.h"
#include "platform/Regional.h"
#include "platform/Sistema.h"
#include "platform/Troca.h"
#include "settings/Configuracao.h"

namespace {

// Names the signal the new agent must give. Unset and empty both mean that nobody is waiting for
// one.
const char* const AMBIENTE_SINAL = "VENDRILL_ATUALIZACAO_SINAL";
const char* const AMBIENTE_VERSAO = "VENDRILL_ATUALIZACAO_VERSAO";
// This copy serves twice: the watcher runs from it, leaving the installed executable free to be
// replaced, and the rollback copies it back.
const char* const NOME_ANTERIOR = "vendrill-anterior.exe";
// Prefix of the stored notice; the version follows directly, as in "falhou:2.1.0". The writer and
// the reader both use this constant.
const char* const AVISO_FALHOU = "falhou:";

void Info(const std::string& m) { TLog::GetInstance()->INFO(ORIGEM_ATUALIZACAO, m); }
void Erro(const std::string& m) { TLog::GetInstance()->ERRO(ORIGEM_ATUALIZACAO, m); }

// The watcher appends its own separator and file name to this folder, and also puts it at the end
// of the installer's command line. A lone "/" is kept, since stripping stops at one character.
std::string SemSeparadorFinal(std::string p) {
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p;
}

// The window mode is the empty string and must become an empty list: passing "" as an argument
// would be read as an invalid option.
std::vector<std::string> ArgsDoModo(const std::string& modo) {
    if (modo.empty()) return {};
    return {modo};
}

// An unreadable file counts as a mismatch. The digests are compared as text, which works because
// the expected one was also produced by Hex, so both have the same letter case. The whole
// installer is held in memory meanwhile.
bool ConfereSha256(const std::string& arquivo, const std::string& hex) {
    std::string bytes;
    if (!LerArquivoInteiro(arquivo, bytes)) return false;
    TResumoInstalador h;
    h.Atualiza(bytes.data(), bytes.size());
    const THash256 d = h.Final();
    return Hex(d.data(), d.size()) == hex;
}

}  // namespace

// False leaves the agent running, whether there was nothing to install or a step failed;
// exceptions derived from std::exception are logged and also give false. Nothing in the install
// folder is changed here.
bool AtualizacaoAposVarredura(const TLinhaVisao& linhaVisao, const std::string& modo) {
    try {
        if (!AtualizaPeloCanal()) return false;
        TContextoAtualizacao c;
        c.urlCanal = LerUrlAtualizacao(ArquivoConfiguracao());
        c.versaoAtual = VersaoAgente();
        c.pastaExecutavel = PastaExecutavel();
        c.pastaEstado = PastaAtualizacao();
        c.linhaVisao = linhaVisao;
        const TVerificacaoAtualizacao v = VerificaAtualizacao(c);
        if (v.desfecho != TDesfechoAtualizacao::Pronta) return false;

        const std::string& nova = v.manifesto.versao;
        const std::string anterior = c.pastaEstado + SEPARADOR_PASTA + NOME_ANTERIOR;
        // Must succeed before the watcher starts, since this copy is both the program to launch
        // and the only source for a rollback.
        const std::string erro = SubstituiPorCopia(CaminhoExecutavelDoSistema(), anterior);
        if (!erro.empty()) {
            Erro("ATUALIZACAO: nao foi possivel guardar a versao em uso em " + anterior + ": " + erro +
                 " - atualizacao adiada.");
            return false;
        }
        linhaVisao(Carimbo() + " - Instalando a versão " + nova + "; o agente reinicia em seguida.");
        Info("ATUALIZACAO: instalando a versao " + nova + "; o agente encerra para a troca.");
        // After the switch come exactly the six values ExecutaTroca unpacks by position. `modo` is
        // passed even when empty to keep that count. The 32 digest bytes travel as 64 hexadecimal
        // characters.
        TProcessoFilho vigia(anterior,
                             {ARG_APLICAR_ATUALIZACAO, v.instalador, Hex(v.manifesto.sha256.data(), 32), nova,
                              VersaoAgente(), SemSeparadorFinal(PastaExecutavel()), modo},
                             {{AMBIENTE_SINAL, ""}, {AMBIENTE_VERSAO, ""}});
        // The watcher is now waiting for the guard, so the caller must end the agent; if it holds
        // on beyond SAIDA_AGENTE_MS (120 s), the watcher gives up.
        return true;
    } catch (const std::exception& e) {
        Erro("ATUALIZACAO: " + TextoDoErro(e) + " - o agente segue na versao em uso.");
        return false;
    }
}

// Two separate cases: an agent started with a signal name only answers the watcher, while any
// other start looks for a failure notice left by Volta.
void ConfirmaAtualizacao(const TLinhaVisao& linhaVisao) {
    try {
        if (!AtualizaPeloCanal()) return;
        const char* sinal = std::getenv(AMBIENTE_SINAL);
        const char* versao = std::getenv(AMBIENTE_VERSAO);
        if (sinal && *sinal) {
            // Only the version the watcher installed gives the sign: an installer that ended
            // well without installing it leaves the previous agent, which must not pass for it.
            if (!versao || std::string(versao) != VersaoAgente()) return;
            if (DaSinalConfirmacao(sinal)) {
                Info(std::string("ATUALIZACAO CONCLUIDA: versao ") + VersaoAgente() + " em uso.");
                linhaVisao(Carimbo() + " - Atualização concluída: versão " + VersaoAgente() + " em uso.");
            }
            return;
        }
        const std::string pasta = PastaAtualizacao();
        TEstadoAtualizacao e = LeEstadoAtualizacao(pasta);
        // rfind with position 0 tests for a prefix only. From "falhou:2.1.0" the seven-character
        // prefix is then cut, leaving "2.1.0".
        if (e.aviso.rfind(AVISO_FALHOU, 0) == 0) {
            const std::string v = e.aviso.substr(std::strlen(AVISO_FALHOU));
            linhaVisao(Carimbo() + " - Atualização para a versão " + v + " falhou; a versão " + VersaoAgente() +
                       " foi restaurada.");
            // Only the notice is cleared, so it is not shown again; versaoRecusada stays in the
            // saved state and keeps the failed version on record.
            e.aviso.clear();
            GravaEstadoAtualizacao(pasta, e);
        }
    } catch (const std::exception& e) {
        Erro("ATUALIZACAO: " + TextoDoErro(e));
    }
}

namespace {

// The previous executable back in place, the version recorded as failed, the previous agent
// started again.
int Volta(const std::string& pasta, const std::string& anterior, const std::string& nova, const std::string& velha,
          const std::string& modo, const std::string& motivo) {
    // Each step is tried even if the one before it failed: a failed copy or state write is logged
    // and the start is still attempted. The result is 1 when the agent process was started and 2
    // when it was not.
    Erro("ATUALIZACAO FALHOU: versao " + nova + ": " + motivo + ". Restaurando a versao " + velha + ".");
    const std::string exe = pasta + SEPARADOR_PASTA + "vendrill.exe";
    const std::string erro = SubstituiPorCopia(anterior, exe);
    if (!erro.empty()) Erro("ATUALIZACAO: nao foi possivel restaurar " + exe + ": " + erro);
    try {
        // Saved before the agent is started, because that agent reads the notice during its own
        // start-up. The state is loaded first so that its other fields survive the write.
        const std::string pastaEstado = PastaAtualizacao();
        TEstadoAtualizacao e = LeEstadoAtualizacao(pastaEstado);
        e.versaoRecusada = nova;
        e.aviso = AVISO_FALHOU + nova;
        GravaEstadoAtualizacao(pastaEstado, e);
    } catch (const std::exception& e) {
        Erro("ATUALIZACAO: " + TextoDoErro(e));
    }
    try {
        // The emptied variables keep this agent from taking itself for the new version, so
        // ConfirmaAtualizacao goes on to the failure notice.
        TProcessoFilho agente(exe, ArgsDoModo(modo), {{AMBIENTE_SINAL, ""}, {AMBIENTE_VERSAO, ""}});
        Info("ATUALIZACAO: versao " + velha + " iniciada de novo.");
    } catch (const std::exception& e) {
        Erro("ATUALIZACAO: " + TextoDoErro(e));
        return 2;
    }
    return 1;
}

}  // namespace

int ExecutaTroca(const std::vector<std::string>& args) {
    if (args.size() != 6) return 64;
    const std::string &instalador = args[0], &sha = args[1], &nova = args[2], &velha = args[3], &pasta = args[4],
                      &modo = args[5];
    // The watcher is itself the saved copy, so its own path is the file Volta restores from.
    const std::string anterior = CaminhoExecutavelDoSistema();
    // The lines of the swap go to the install folder's log, beside the agent's own.
    DefinirCaminhoExecutavel(pasta + SEPARADOR_PASTA + "vendrill.exe");
    try {
        Info("ATUALIZACAO: aguardando o agente encerrar para instalar a versao " + nova + ".");
        TInstanciaUnica guarda;
        // A steady clock keeps the limit right if the system time is changed. The limit is tested
        // only after a failed attempt, so a guard found free is accepted even at the last moment.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(SAIDA_AGENTE_MS);
        while (guarda.Adquirir() == TInstanciaUnica::Estado::JaExiste) {
            if (std::chrono::steady_clock::now() > limite) {
                Erro("ATUALIZACAO: o agente nao encerrou - atualizacao para a versao " + nova + " adiada.");
                // No rollback here: the old agent still holds the guard and nothing has been
                // replaced.
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // The agent is gone from here on: every way out starts one.
        if (!ConfereSha256(instalador, sha))
            return Volta(pasta, anterior, nova, velha, modo, "o instalador mudou depois de conferido");
        Info("ATUALIZACAO: executando o instalador " + instalador + " em silencio.");
        unsigned codigo = 0;
        {
            // NSIS reads its own switches from the raw command line: unquoted, /D= last.
            TProcessoFilho inst(instalador, {}, {{AMBIENTE_SINAL, ""}, {AMBIENTE_VERSAO, ""}},
                                "/S /NAOINICIAR /D=" + pasta);
            // On a timeout (300,000 ms, five minutes) the installer is ended before the rollback,
            // so that it cannot go on writing to the folder while the old executable is copied
            // back.
            if (!inst.Aguarda(INSTALACAO_MS, codigo)) {
                inst.Encerra();
                return Volta(pasta, anterior, nova, velha, modo, "o instalador nao terminou a tempo");
            }
        }
        if (codigo != 0)
            return Volta(pasta, anterior, nova, velha, modo, "o instalador terminou com o codigo " + std::to_string(codigo));
        Info("ATUALIZACAO: versao " + nova + " instalada; iniciando-a.");
        // The new agent needs this guard for itself; still held, it would make that agent look
        // like a second copy.
        guarda.Liberar();
        // The process id keeps the names of different watchers apart: id 4312 gives
        // "Local\Vendrill.Atualizacao.4312". The signal object is created before the agent that
        // will look for it by name.
        const std::string nome = "Local\\Vendrill.Atualizacao." + std::to_string(IdDoProcesso());
        TSinalConfirmacao sinal(nome);
        // The expected version goes along so that the agent can compare it with its own. If 2.1.0
        // was expected but the installer left 2.0.0 in place, that agent stays silent and the wait
        // below ends in a rollback.
        TProcessoFilho agente(pasta + SEPARADOR_PASTA + "vendrill.exe", ArgsDoModo(modo),
                              {{AMBIENTE_SINAL, nome}, {AMBIENTE_VERSAO, nova}});
        switch (sinal.Aguarda(agente, CONFIRMACAO_MS)) {
            case 0:
                Info("ATUALIZACAO CONCLUIDA: a versao " + nova + " iniciou e confirmou.");
                return 0;
            case 1:
                return Volta(pasta, anterior, nova, velha, modo, "a nova versao encerrou sem confirmar a partida");
            // Still running but silent after CONFIRMACAO_MS: it must be ended first, as Windows
            // does not allow the executable of a running process to be overwritten. The message
            // turns 60000 ms into 60 s.
            default:
                agente.Encerra();
                return Volta(pasta, anterior, nova, velha, modo,
                             "a nova versao nao confirmou a partida em " + std::to_string(CONFIRMACAO_MS / 1000) + " s");
        }
    } catch (const std::exception& e) {
        // A process that could not be started, or another exception from the steps above, takes
        // the same way back, with the exception's text as the reason.
        return Volta(pasta, anterior, nova, velha, modo, TextoDoErro(e));
    }
}
