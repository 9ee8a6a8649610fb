/*
 * Stores the updates' state as three name=value lines and reads it back. Reading is tolerant: what
 * is missing or not understood keeps its default, while a failed write raises EErro. A write
 * replaces the whole text, so a caller that changes one field must read the state first and pass
 * the others back.
 */
#include "atualizacao/EstadoAtualizacao.h"
#include <sstream>
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/GravacaoAtomica.h"

namespace {
std::string Caminho(const std::string& pasta) { return pasta + SEPARADOR_PASTA + NOME_ESTADO_ATUALIZACAO; }
}  // namespace

TEstadoAtualizacao LeEstadoAtualizacao(const std::string& pasta) {
    TEstadoAtualizacao e;
    std::string bytes;
    if (!LerArquivoInteiro(Caminho(pasta), bytes)) return e;
    std::istringstream in(bytes);
    std::string linha;
    while (std::getline(in, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        // Only the first '=' divides the line, so a notice may itself contain one.
        const size_t igual = linha.find('=');
        if (igual == std::string::npos) continue;
        const std::string nome = linha.substr(0, igual), valor = linha.substr(igual + 1);
        if (nome == "ultima_verificacao") {
            try {
                e.ultimaVerificacao = std::stoll(valor);
            } catch (const std::exception&) {
                // Text that is no number, or one too large, counts as never asked, which makes the
                // next check due.
                e.ultimaVerificacao = 0;
            }
        } else if (nome == "versao_recusada") {
            e.versaoRecusada = valor;
        } else if (nome == "aviso") {
            e.aviso = valor;
        }
    }
    return e;
}

void GravaEstadoAtualizacao(const std::string& pasta, const TEstadoAtualizacao& e) {
    std::string erro;
    // The folder and those above it that are missing (the user's local data folder is there).
    for (size_t sep = pasta.find_first_of("/\\", 1); ; sep = pasta.find_first_of("/\\", sep + 1)) {
        // Each pass takes a longer prefix: "C:/a/b" gives "C:", skipped for its colon, then
        // "C:/a", then the whole path, when sep is npos.
        const std::string parte = pasta.substr(0, sep);
        if (!parte.empty() && parte.back() != ':' && !EhPasta(parte) && !CriaPasta(parte, erro))
            throw EErro("nao foi possivel criar " + parte + ": " + erro);
        if (sep == std::string::npos) break;
    }
    const std::string texto = "ultima_verificacao=" + std::to_string(e.ultimaVerificacao) +
                              "\nversao_recusada=" + e.versaoRecusada + "\naviso=" + e.aviso + "\n";
    erro = GravarAtomico(Caminho(pasta), texto);
    if (!erro.empty()) throw EErro("nao foi possivel gravar " + Caminho(pasta) + ": " + erro);
}

bool VerificacaoDevida(const TEstadoAtualizacao& e, TMomento agora) {
    if (e.ultimaVerificacao <= 0) return true;
    const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    // The limit is inclusive: 86400 seconds after the last request the check is due, at 86399 it
    // is not.
    return s < e.ultimaVerificacao || s - e.ultimaVerificacao >= INTERVALO_VERIFICACAO_S;
}
