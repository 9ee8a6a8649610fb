#include "atualizacao/Atualizacao.h"
#include <cctype>
#include "atualizacao/EstadoAtualizacao.h"
#include "atualizacao/Versao.h"
#include "log/Log.h"
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/GravacaoAtomica.h"
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "portal/Canal.h"
#include "settings/Configuracao.h"

namespace {

using D = TDesfechoAtualizacao;

void Info(const std::string& m) { TLog::GetInstance()->INFO(ORIGEM_ATUALIZACAO, m); }
void Erro(const std::string& m) { TLog::GetInstance()->ERRO(ORIGEM_ATUALIZACAO, m); }

TVerificacaoAtualizacao Recusa(const std::string& motivo) {
    Erro("ATUALIZACAO RECUSADA: " + motivo + ". O agente segue na versao em uso.");
    return {D::Recusada, {}, {}};
}

}  // namespace

TVerificacaoAtualizacao VerificaAtualizacao(const TContextoAtualizacao& c) {
    const std::string url = Aparado(c.urlCanal);
    if (url.empty() || c.pastaEstado.empty()) return {D::Desligada, {}, {}};

    TEstadoAtualizacao estado = LeEstadoAtualizacao(c.pastaEstado);
    const TMomento agora = Agora();
    if (!VerificacaoDevida(estado, agora)) return {D::NaoDevida, {}, {}};
    // Recorded before the request: whatever happens to it, the next one is a day away.
    estado.ultimaVerificacao = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    try {
        GravaEstadoAtualizacao(c.pastaEstado, estado);
    } catch (const std::exception& e) {
        // Without the record every cycle would ask again: no request at all.
        Erro(std::string("ATUALIZACAO: ") + TextoDoErro(e) + " - canal nao consultado.");
        return {D::Falhou, {}, {}};
    }

    std::string base;
    if (!ValidaUrl(url, base) || !UrlHttps(base))
        return Recusa("[ATUALIZACAO] Url deve ser um endereco https:// completo (" + url + ")");
    const auto atual = LeVersao(c.versaoAtual);
    if (!atual) return Recusa("versao em uso ilegivel (" + c.versaoAtual + ")");

    TChavePublica chave{};
    {
        const std::string arq = c.pastaExecutavel + NOME_CHAVE_PUBLICA;
        std::string bytes;
        if (!LerArquivoInteiro(arq, bytes)) return Recusa("chave publica de atualizacao ausente (" + arq + ")");
        try {
            chave = LeChavePublica(bytes);
        } catch (const std::exception& e) {
            return Recusa(std::string(e.what()) + " (" + arq + ")");
        }
    }

    Info("ATUALIZACAO: consultando o canal " + base + NOME_MANIFESTO);
    const TBaixaCanal m = BaixaDoCanal(base + NOME_MANIFESTO, MAX_MANIFESTO, CANAL_CONEXAO_MS, CANAL_MANIFESTO_MS);
    if (!m.ok) {
        if (m.excedeu) return Recusa("manifesto " + m.erro);
        Erro("ATUALIZACAO: canal de atualizacao inacessivel: " + m.erro + ". Nova consulta em 24 horas.");
        return {D::Falhou, {}, {}};
    }
    if (m.status != 200) {
        Erro("ATUALIZACAO: o canal respondeu HTTP " + std::to_string(m.status) + " ao manifesto. Nova consulta em 24 horas.");
        return {D::Falhou, {}, {}};
    }

    TManifesto man;
    try {
        man = VerificaManifesto(m.corpo, chave);
    } catch (const std::exception& e) {
        return Recusa(e.what());
    }
    const TVersao nova = *LeVersao(man.versao);
    const int cmp = ComparaVersoes(nova, *atual);
    if (cmp == 0) {
        Info("ATUALIZACAO: a versao " + man.versao + " do canal ja esta em uso.");
        return {D::SemNovidade, {}, man};
    }
    if (cmp < 0)
        return Recusa("versao " + man.versao + " do canal nao e mais nova que a em uso (" + c.versaoAtual + ")");
    if (ComparaVersoes(*LeVersao(man.substituiDesde), *atual) > 0)
        return Recusa("a versao " + man.versao + " substitui apenas a partir da " + man.substituiDesde + " (em uso: " +
                      c.versaoAtual + ")");
    if (const auto falhou = LeVersao(estado.versaoRecusada); falhou && ComparaVersoes(nova, *falhou) <= 0) {
        Info("ATUALIZACAO: a versao " + man.versao +
             (ComparaVersoes(nova, *falhou) == 0 ? std::string()
                                                 : " nao e mais nova que a " + estado.versaoRecusada + ", que") +
             " ja falhou ao iniciar neste computador; aguardando uma mais nova.");
        return {D::SemNovidade, {}, man};
    }
    if (man.tamanho > MAX_INSTALADOR)
        return Recusa("instalador de " + std::to_string(man.tamanho) + " bytes, acima do limite de " +
                      std::to_string(MAX_INSTALADOR));

    Info("ATUALIZACAO DISPONIVEL: versao " + man.versao + " (em uso: " + c.versaoAtual + ").");
    if (c.linhaVisao) c.linhaVisao(Carimbo() + " - Atualização disponível: versão " + man.versao + ".");
    Info("ATUALIZACAO: baixando " + base + man.instalador + " (" + std::to_string(man.tamanho) + " bytes)");
    // A byte past the size the manifest gives ends the transfer.
    const TBaixaCanal inst = BaixaDoCanal(base + man.instalador, static_cast<size_t>(man.tamanho),
                                          CANAL_CONEXAO_MS, CANAL_INSTALADOR_MS);
    if (!inst.ok) {
        if (inst.excedeu)
            return Recusa("instalador maior que os " + std::to_string(man.tamanho) + " bytes do manifesto");
        Erro("ATUALIZACAO: nao foi possivel baixar o instalador: " + inst.erro + ". Nova consulta em 24 horas.");
        return {D::Falhou, {}, {}};
    }
    if (inst.status != 200) {
        Erro("ATUALIZACAO: o canal respondeu HTTP " + std::to_string(inst.status) + " ao instalador. Nova consulta em 24 horas.");
        return {D::Falhou, {}, {}};
    }
    if (inst.corpo.size() != man.tamanho)
        return Recusa("instalador de " + std::to_string(inst.corpo.size()) + " bytes, o manifesto diz " +
                      std::to_string(man.tamanho));
    TResumoInstalador h;
    h.Atualiza(inst.corpo.data(), inst.corpo.size());
    if (h.Final() != man.sha256) return Recusa("SHA-256 do instalador difere do manifesto");

    // Only a checked installer reaches the disk, and whole: a kill here leaves nothing to run.
    const std::string destino = c.pastaEstado + SEPARADOR_PASTA + "vendrill-setup-" + man.versao + ".exe";
    const std::string erro = GravarAtomico(destino, inst.corpo);
    if (!erro.empty()) {
        Erro("ATUALIZACAO: nao foi possivel guardar o instalador em " + destino + ": " + erro);
        return {D::Falhou, {}, {}};
    }
    Info("ATUALIZACAO: instalador da versao " + man.versao + " conferido (tamanho, SHA-256 e assinatura).");
    return {D::Pronta, destino, man};
}
