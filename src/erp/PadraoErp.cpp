#include "erp/PadraoErp.h"

#include <chrono>
#include <exception>

#include "erp/EstadoErp.h"
#include "log/Log.h"
#include "platform/Erro.h"
#include "portal/uFileUploadXML.h"
#include "settings/Configuracao.h"

std::optional<TMomento> UltimoStatusERP;
std::optional<TMomento> UltimoNfseERP;
std::optional<TMomento> UltimoDescartesERP;
bool AvisoBancoErpDado = false;

void RedefinirEstadoErp() {
    UltimoStatusERP.reset();
    UltimoNfseERP.reset();
    UltimoDescartesERP.reset();
    AvisoBancoErpDado = false;
}

namespace {

// The error's message followed by the messages of the errors it wraps.
std::string TextoDoErro(const std::exception& e) {
    if (const auto* erro = dynamic_cast<const EErro*>(&e)) return erro->TextoCompleto();
    return e.what();
}

// Whole minutes between two moments, any fraction dropped, whichever comes first (a
// clock set back must not silence the syncs until it catches up).
long long MinutosEntre(TMomento a, TMomento b) {
    auto d = a > b ? a - b : b - a;
    return std::chrono::duration_cast<std::chrono::minutes>(d).count();
}

}  // namespace

void TCanalErp::GravaCache(TQuery& q, const std::string& chave, const std::string& valor) {
    q.SQL = def.gravaCache;
    q.ParamByName(def.parametroChave, chave);
    q.ParamByName(def.parametroValor, valor);
    q.ExecSQL();
}

bool TLoteErp::Adiciona(const TJsonObjeto& linha, std::string chaveCache, std::string valorCache) {
    linhas_.push_back(linha.Json());
    pendentes_.emplace_back(std::move(chaveCache), std::move(valorCache));
    return linhas_.size() >= LOTE_ERP_MAXIMO;
}

bool EnviaLoteErp(TLoteErp& lote) {
    if (lote.linhas_.empty()) return true;
    std::string json = EnvelopeLote(GetChavePortal(), lote.linhas_);
    lote.linhas_.clear();
    auto pendentes = std::move(lote.pendentes_);
    lote.pendentes_.clear();
    const std::string url = GetUrlPortal() + lote.canal_.def.rota;
    const bool aceito = lote.canal_.conexoes ? UploadJSON(*lote.canal_.conexoes, url, json) : UploadJSON(url, json);
    if (aceito) {
        {
            // One transaction for the batch: the portal took the rows together, so they are
            // remembered together, and the disk is synced once instead of once per row.
            TConnection local(true, false, false);
            for (const auto& [chave, valor] : pendentes) lote.canal_.GravaCache(local.Query, chave, valor);
            local.Commit();
        }
        const auto n = static_cast<int32_t>(pendentes.size());
        lote.enviados_ += n;
        TLog::GetInstance()->INFO(lote.canal_.def.classe,
                                  std::string(lote.canal_.def.mensagemLote) + std::to_string(n) + " linha(s).");
    }
    return aceito;
}

void ExecutaCanalErp(TCanalErp& canal) {
    TLog* log = TLog::GetInstance();
    const TDefinicaoCanal& def = canal.def;
    try {
        LerBancoERP();
        if (Aparado(BancoERP.Database).empty()) {
            if (def.avisaBancoDesligado && !AvisoBancoErpDado) {
                log->INFO(def.classe, "AVISO: [BANCO_ERP] DATABASE vazio em \"" + ArquivoConfiguracao() +
                                          "\" - os 3 canais do banco do ERP (status, NFS-e e descartes) "
                                          "estao DESLIGADOS.");
                AvisoBancoErpDado = true;
            }
            return;
        }

        // Set before any work: a run that fails also waits its turn.
        std::optional<TMomento>& ultimo = *def.ultimoInicio;
        const TMomento agora = Agora();
        if (ultimo && MinutosEntre(agora, *ultimo) < RITMO_ERP_MINUTOS) return;
        ultimo = agora;

        def.criaCache();
        const TMapaCache cache = def.carregaCache();
        TLoteErp lote(canal);
        if (!canal.Coleta(cache, lote)) return;
        EnviaLoteErp(lote);  // the last batch; refused or not, the summary follows
        log->INFO(def.classe, canal.Resumo(lote.Enviados()));
    } catch (const std::exception& e) {
        log->ERRO(def.classe, std::string("ERRO: ") + TextoDoErro(e));
    } catch (...) {
        log->ERRO(def.classe, "ERRO: falha desconhecida.");
    }
}

void ExecutaLocal(const std::string& sql) {
    TConnection local(false, false, false);
    local.Query.SQL = sql;
    local.Query.ExecSQL();
}

TMapaCache CarregaMapaLocal(const std::string& sql, const std::string& colunaChave,
                            const std::string& colunaValor) {
    TMapaCache mapa;
    TConnection local(false, false, false);
    local.Query.SQL = sql;
    local.Query.Open();
    // Sized once: growing a map of a hundred thousand keys step by step costs more than
    // reading them.
    mapa.reserve(4096);
    while (!local.Query.Eof()) {
        std::string chave = local.Query.FieldByName(colunaChave).AsString();
        if (mapa.size() + 1 > mapa.bucket_count() * mapa.max_load_factor()) mapa.reserve(mapa.size() * 4);
        mapa.insert_or_assign(std::move(chave), TEntradaCache(local.Query.FieldByName(colunaValor).AsString()));
        local.Query.Next();
    }
    return mapa;
}
