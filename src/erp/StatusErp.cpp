#include "erp/StatusErp.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "erp/EstadoErp.h"
#include "portal/uFileUploadXML.h"

namespace {

constexpr TDefinicaoCanal STATUS{
    .ultimoInicio = &UltimoStatusERP,
    .avisaBancoDesligado = true,
    .cache = &CACHE_STATUS_ERP,
    .rota = ROTA_STATUS_ERP,
    .mensagemLote = "LOTE STATUS ERP ENVIADO: ",
};
constexpr size_t TAMANHO_CHAVE = 44;

std::string ModeloDaChave(const std::string& chave) { return TrechoUtf8(chave, 20, 2); }

class TCanalStatus : public TCanalErp {
public:
    TCanalStatus(TArmazemLocal& armazem, ISaidaErp& saida) : TCanalErp(STATUS, armazem, saida) {}

    // A key stays cached only while its accepted situation is a watched one.
    bool FicaNoCache(const std::string& chave, const std::string& valor) const override {
        return SituacaoMonitorada(chave, valor);
    }

    bool Coleta(const TMapaCache& cache, TLoteErp& lote) override {
        for (const char* sql : {SQL_STATUS_NFCE, SQL_STATUS_NFE})
            if (!ColetaConsulta(sql, cache, lote)) return false;
        return ColetaSaidas(cache, lote);
    }

    std::string Resumo(int32_t enviados) const override {
        return "STATUS DO ERP: " + std::to_string(enviados) + " situacao(oes) enviada(s), " +
               std::to_string(vistasNoCache_ + vistasForaDoCache_.size()) + " na varredura.";
    }

private:
    // The keys read in this run: those the cache holds are marked on their entry.
    size_t vistasNoCache_ = 0;
    std::unordered_set<std::string> vistasForaDoCache_;

    bool ColetaConsulta(const char* sql, const TMapaCache& cache, TLoteErp& lote) {
        ParaCadaLinhaErp(sql, [&](TQuery& q) {
            const std::string chave = TextoErp(q.FieldByName("CHAVE"));
            const std::string situacao = TextoErp(q.FieldByName("SITUACAO"));
            if (CaracteresUtf8(chave) != TAMANHO_CHAVE) return;
            auto it = cache.find(chave);
            if (it != cache.end()) {
                if (!it->second.visto) {
                    it->second.visto = true;
                    ++vistasNoCache_;
                }
                if (it->second == situacao) return;
            } else {
                vistasForaDoCache_.insert(chave);
            }
            std::string emissao = leitor.Data(q.FieldByName("DATA_EMISSAO"), "DATA_EMISSAO");
            if (!emissao.empty()) {
                const std::string hora = leitor.Hora(q.FieldByName("HORA_EMISSAO"), "HORA_EMISSAO");
                if (!hora.empty()) emissao += " " + hora;
            }
            const int64_t cstat = leitor.Inteiro(q.FieldByName("ULTIMO_CSTAT"), "ULTIMO_CSTAT");
            const std::string motivo = TextoErp(q.FieldByName("MOTIVO"));
            AdicionaLinhaStatus(lote, chave, situacao, emissao, cstat, motivo);
        });
        return lote.EnviaCheios();
    }

    // Cached documents the watched reads no longer return: their new situation is
    // looked up one by one and sent once.
    bool ColetaSaidas(const TMapaCache& cache, TLoteErp& lote) {
        for (const auto& [chave, entrada] : cache) {
            if (entrada.visto) continue;
            std::string situacao;
            {
                TConnection erp = TConnection::Erp();
                erp.Query.SQL = ModeloDaChave(chave) == "65" ? SQL_SITUACAO_NFCE : SQL_SITUACAO_NFE;
                erp.Query.ParamByName("chave", chave);
                erp.Query.Open();
                if (erp.Query.Eof()) continue;  // gone from the ERP: looked up again next run
                situacao = TextoErp(erp.Query.FieldByName("SITUACAO"));
            }
            if (situacao.empty()) {
                saida.Erro("SITUACAO vazia na chave " + chave + " - mantida no estado local para nova tentativa.");
                continue;
            }
            AdicionaLinhaStatus(lote, chave, situacao, "", 0, "");
            if (!lote.EnviaCheios()) return false;
        }
        return true;
    }
};

}  // namespace

TDesfechoErp SincronizaStatusErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes) {
    TCanalStatus canal(armazem, saida);
    canal.conexoes = conexoes;
    return ExecutaCanalErp(canal);
}

bool SituacaoMonitorada(const std::string& chave, const std::string& situacao) {
    // The lists of the two watched reads.
    static const std::array<std::string, 3> NFCE{"D", "O", "R"}, NFE{"4", "O", "R"};
    const auto& lista = ModeloDaChave(chave) == "65" ? NFCE : NFE;
    return std::find(lista.begin(), lista.end(), situacao) != lista.end();
}


void AdicionaLinhaStatus(TLoteErp& lote, const std::string& chave, const std::string& situacao,
                         const std::string& emissao, int64_t cstat, const std::string& motivo) {
    TJsonObjeto linha;
    linha.Texto("chave", chave).Texto("situacao", situacao);
    if (!emissao.empty()) linha.Texto("emissao", emissao);
    if (cstat > 0) linha.Inteiro("cstat", cstat);
    if (!motivo.empty()) linha.Texto("xmotivo", motivo);
    lote.Adiciona(linha, chave, situacao);
}
