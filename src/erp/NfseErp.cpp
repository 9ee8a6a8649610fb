/*
 * Feeds the ERP's service invoices to the common channel run, ExecutaCanalErp. Coleta keeps the
 * rows in the two situations of interest, drops those whose situation is already in the cache and
 * queues the others. The shared code sends the batches and records each accepted row, which is
 * what keeps it from going again.
 */
#include "erp/NfseErp.h"

#include "erp/EstadoErp.h"
#include "portal/uFileUploadXML.h"

namespace {

// The pace, the cache table and the route are this channel's own, so its turn does not depend on
// when the discards last ran.
constexpr TDefinicaoCanal NFSE{
    .ultimoInicio = &UltimoNfseERP,
    .avisaBancoDesligado = false,
    .cache = &CACHE_NFSE_ERP,
    .rota = ROTA_NFSE_ERP,
    .mensagemLote = "LOTE NFSE ERP ENVIADO: ",
};

class TCanalNfse : public TCanalErp {
public:
    TCanalNfse(TArmazemLocal& armazem, ISaidaErp& saida) : TCanalErp(NFSE, armazem, saida) {}

    bool Coleta(const TMapaCache& cache, TLoteErp& lote) override {
        ParaCadaLinhaErp(SQL_NFSE, [&](TQuery& q) {
            const std::string cod = TextoErp(q.FieldByName("CODIGO_VERIFICACAO"));
            const std::string protocolo = TextoErp(q.FieldByName("PROTOCOLO"));
            const std::string situacao = TextoErp(q.FieldByName("SITUACAO"));
            // A protocol number, once the tax authority gives one, names the document.
            const std::string identidade = protocolo.empty() ? cod : protocolo;
            // The query excludes a null code but not an empty one, so a row may still have nothing
            // to identify it.
            if (identidade.empty() || (situacao != "2" && situacao != "3")) return;
            // An invoice sent under its code and later given a protocol changes key, misses the
            // cache and goes once more.
            auto it = cache.find(identidade);
            // The situation alone is compared: a new amount or date with the same situation sends
            // nothing.
            if (it != cache.end() && it->second == situacao) return;
            TJsonObjeto linha;
            linha.Texto("cod_verificacao", cod)
                .Texto("protocolo", protocolo)
                .Texto("situacao", situacao)
                .Texto("cnpj_prestador", TextoErp(q.FieldByName("CNPJ")))
                .Texto("numero", TextoErp(q.FieldByName("NUMERO_NFSE")))
                .Texto("serie", TextoErp(q.FieldByName("SERIE_RPS")))
                .Texto("chave", TextoErp(q.FieldByName("CHAVE_NACIONAL")));
            const std::string emissao = leitor.Data(q.FieldByName("DATA_EMISSAO"), "DATA_EMISSAO");
            // A row without a date is still sent, just without this field.
            if (!emissao.empty()) linha.Texto("emissao", emissao);
            linha.Valor("valor", leitor.Valor(q.FieldByName("VALOR_SERVICOS"), "VALOR_SERVICOS"));
            lote.Adiciona(linha, identidade, situacao);
        });
        // Returns false once the portal refuses a batch, which ends the run as interrupted.
        return lote.EnviaCheios();
    }

    std::string Resumo(int32_t enviados) const override {
        return "NFS-e DO ERP: " + std::to_string(enviados) + " situacao(oes) enviada(s).";
    }
};

}  // namespace

TDesfechoErp SincronizaNfseErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes) {
    TCanalNfse canal(armazem, saida);
    canal.conexoes = conexoes;
    return ExecutaCanalErp(canal);
}
