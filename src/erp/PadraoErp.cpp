#include "erp/PadraoErp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <iterator>

#include "erp/EstadoErp.h"
#include "platform/Erro.h"
#include "portal/uFileUploadXML.h"
#include "settings/Configuracao.h"

std::optional<TMomento> UltimoStatusERP;
std::optional<TMomento> UltimoNfseERP;
std::optional<TMomento> UltimoDescartesERP;
bool AvisoBancoErpDado = false;
bool ErpSemRespostaNaVarredura = false;

void RedefinirEstadoErp() {
    ErpSemRespostaNaVarredura = false;
    UltimoStatusERP.reset();
    UltimoNfseERP.reset();
    UltimoDescartesERP.reset();
    AvisoBancoErpDado = false;
}

namespace {

// Whole minutes between two moments, any fraction dropped, whichever comes first (a
// clock set back must not silence the syncs until it catches up).
long long MinutosEntre(TMomento a, TMomento b) {
    auto d = a > b ? a - b : b - a;
    return std::chrono::duration_cast<std::chrono::minutes>(d).count();
}

}  // namespace

namespace {
std::atomic<size_t> limiteLote{LOTE_ERP_BYTES_MAXIMOS};
}

void DefinirLimiteLoteErpParaTestes(size_t bytes) { limiteLote = bytes ? bytes : LOTE_ERP_BYTES_MAXIMOS; }

bool TCanalErp::FicaNoCache(const std::string&, const std::string&) const { return true; }

void TLoteErp::Adiciona(const TJsonObjeto& linha, std::string chaveCache, std::string valorCache) {
    if (const size_t limite = limiteLote; bytes_ > limite) {
        constexpr size_t MIB = 1024 * 1024;
        const std::string tamanho =
            limite % MIB == 0 ? std::to_string(limite / MIB) + " MiB" : std::to_string(limite / 1024) + " KiB";
        throw EErroLoteErpCheio("a leitura do ERP passou de " + tamanho +
                                " de linhas a enviar e foi encerrada; as lidas até aqui seguem para o portal, e o "
                                "restante vai na próxima execução");
    }
    linhas_.push_back(linha.Json());
    bytes_ += linhas_.back().size() + chaveCache.size() + valorCache.size();
    pendentes_.emplace_back(std::move(chaveCache), std::move(valorCache));
}

bool TLoteErp::EnviaCheios() {
    while (linhas_.size() >= LOTE_ERP_MAXIMO)
        if (!EnviaLoteErp(*this)) {
            linhas_.clear();
            pendentes_.clear();
            bytes_ = 0;
            return false;
        }
    return true;
}

bool EnviaLoteErp(TLoteErp& lote) {
    if (lote.linhas_.empty()) return true;
    const size_t n = std::min(lote.linhas_.size(), LOTE_ERP_MAXIMO);
    for (size_t i = 0; i < n; ++i)
        lote.bytes_ -= lote.linhas_[i].size() + lote.pendentes_[i].first.size() + lote.pendentes_[i].second.size();
    std::vector<std::string> linhas(std::make_move_iterator(lote.linhas_.begin()),
                                    std::make_move_iterator(lote.linhas_.begin() + static_cast<long>(n)));
    lote.linhas_.erase(lote.linhas_.begin(), lote.linhas_.begin() + static_cast<long>(n));
    std::vector<TGravacaoCacheErp> gravar;
    gravar.reserve(n);
    const TCanalErp& canal = lote.canal_;
    for (size_t i = 0; i < n; ++i) {
        auto& [chave, valor] = lote.pendentes_[i];
        const bool fica = canal.FicaNoCache(chave, valor);
        gravar.push_back({std::move(chave), std::move(valor), !fica});
    }
    lote.pendentes_.erase(lote.pendentes_.begin(), lote.pendentes_.begin() + static_cast<long>(n));
    // A run past its deadline asks the portal nothing more; what it accepted stays recorded.
    TPrazoEtapa::Confere();

    const std::string json = EnvelopeLote(GetChavePortal(), linhas);
    const std::string url = GetUrlPortal() + canal.def.rota;
    if (!(canal.conexoes ? UploadJSON(*canal.conexoes, url, json) : UploadJSON(url, json))) {
        lote.recusado_ = true;
        return false;
    }
    canal.armazem.GravaCacheErp(*canal.def.cache, gravar);
    const auto enviados = static_cast<int32_t>(n);
    lote.enviados_ += enviados;
    canal.saida.Info(std::string(canal.def.mensagemLote) + std::to_string(enviados) + " linha(s).");
    return true;
}

TDesfechoErp ExecutaCanalErp(TCanalErp& canal) {
    const TDefinicaoCanal& def = canal.def;
    std::optional<std::chrono::steady_clock::time_point> inicio;
    try {
        LerBancoERP();
        if (Aparado(BancoERP.Database).empty()) {
            if (def.avisaBancoDesligado && !AvisoBancoErpDado) {
                canal.saida.Info("AVISO: [BANCO_ERP] DATABASE vazio em \"" + ArquivoConfiguracao() +
                                 "\" - os 3 canais do banco do ERP (status, NFS-e e descartes) estao DESLIGADOS.");
                AvisoBancoErpDado = true;
            }
            return TDesfechoErp::Desligado;
        }

        // Set before any work: a run that fails also waits its turn.
        std::optional<TMomento>& ultimo = *def.ultimoInicio;
        const TMomento agora = Agora();
        if (ultimo && MinutosEntre(agora, *ultimo) < RITMO_ERP_MINUTOS) return TDesfechoErp::Aguardando;
        // Before the pace is taken: this sync runs in the next cycle, not 5 minutes on.
        if (ErpSemRespostaNaVarredura) {
            canal.saida.Erro("ERRO: O SERVIDOR DO ERP NAO RESPONDEU NESTA VARREDURA - ESTE CANAL FICA PARA A "
                             "PROXIMA.");
            return TDesfechoErp::Falhou;
        }
        ultimo = agora;
        inicio = std::chrono::steady_clock::now();
        const TPrazoEtapa prazo(std::chrono::milliseconds(std::chrono::minutes(PRAZO_ERP_MINUTOS)) / EscalaPrazosErp(),
                                "a sincronização do ERP");

        canal.armazem.CriaCacheErp(*def.cache);
        const TMapaCache cache = CarregaMapaCache(canal.armazem, *def.cache);
        TLoteErp lote(canal);
        try {
            if (!canal.Coleta(cache, lote)) return TDesfechoErp::Interrompido;
        } catch (const EErroLoteErpCheio& e) {
            // The read that grew too long is closed: what it gave goes out, and is recorded.
            while (lote.Tamanho() > 0 && EnviaLoteErp(lote)) {
            }
            throw;
        }
        // What is left: the last batch. Refused or not, the summary follows.
        while (lote.Tamanho() > 0 && EnviaLoteErp(lote)) {
        }
        canal.saida.Info(canal.Resumo(lote.Enviados()));
        return lote.Recusado() ? TDesfechoErp::Recusado : TDesfechoErp::Concluido;
    } catch (const std::exception& e) {
        canal.saida.Erro(std::string("ERRO: ") + TextoDoErro(e));
    } catch (...) {
        canal.saida.Erro("ERRO: falha desconhecida.");
    }
    // A failure that took as long as connecting may take met a server that does not answer;
    // any other (a refusal, a wrong password, a bad statement) comes back sooner.
    if (inicio && std::chrono::steady_clock::now() - *inicio >= std::chrono::milliseconds(EsperaConexaoErpMs()))
        ErpSemRespostaNaVarredura = true;
    return TDesfechoErp::Falhou;
}

TMapaCache CarregaMapaCache(TArmazemLocal& armazem, const TTabelaCacheErp& tabela) {
    TMapaCache mapa;
    // Sized once: growing a map of a hundred thousand keys step by step costs more than
    // reading them.
    mapa.reserve(4096);
    armazem.CarregaCacheErp(tabela, [&mapa](std::string&& chave, std::string&& valor) {
        if (mapa.size() + 1 > mapa.bucket_count() * mapa.max_load_factor()) mapa.reserve(mapa.size() * 4);
        mapa.insert_or_assign(std::move(chave), TEntradaCache(std::move(valor)));
    });
    return mapa;
}
