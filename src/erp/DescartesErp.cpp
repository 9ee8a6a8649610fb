/*
 * Feeds the ERP's discarded NF-e and NFC-e numbers to the common channel run, ExecutaCanalErp.
 * That run calls Coleta, which reduces each row to an identity and a signature and queues it only
 * if the cache holds no equal pair. Batches go out through the shared code, and the cache takes a
 * pair only after the portal accepts its batch, so a refused row is found again by a later run.
 */
#include "erp/DescartesErp.h"

#include "erp/EstadoErp.h"
#include "erp/TextoErp.h"
#include "portal/uFileUploadXML.h"

namespace {

// The model and situation sent with each row come from here, not from the query, so they must
// agree with the table and the where clause of its SQL.
struct TConsultaDescarte {
    const char* sql;
    int modelo;
    const char* situacao;
};
constexpr TConsultaDescarte CONSULTAS[] = {
    {SQL_DESCARTES_NFE, 55, "5"},
    {SQL_DESCARTES_NFCE, 65, "I"},
};

constexpr TDefinicaoCanal DESCARTES{
    .ultimoInicio = &UltimoDescartesERP,
    .avisaBancoDesligado = false,
    .cache = &CACHE_DESCARTES_ERP,
    .rota = ROTA_DESCARTES_ERP,
    .mensagemLote = "LOTE DE DESCARTES ENVIADO: ",
};

class TCanalDescartes : public TCanalErp {
public:
    TCanalDescartes(TArmazemLocal& armazem, ISaidaErp& saida) : TCanalErp(DESCARTES, armazem, saida) {}

    // A refused batch ends the collection: if it happens in NF-e, the NFC-e query is not made, and
    // the run ends as interrupted, without its summary.
    bool Coleta(const TMapaCache& cache, TLoteErp& lote) override {
        for (const auto& consulta : CONSULTAS)
            if (!ColetaConsulta(consulta, cache, lote)) return false;
        return true;
    }

    std::string Resumo(int32_t enviados) const override {
        return "DESCARTES DO ERP: " + std::to_string(enviados) + " enviado(s), " + std::to_string(lidas_) +
               " na varredura.";
    }

private:
    // Counts rows read, including those the cache then skips, so the summary can show 0 sent out
    // of many.
    int32_t lidas_ = 0;

    bool ColetaConsulta(const TConsultaDescarte& consulta, const TMapaCache& cache, TLoteErp& lote) {
        ParaCadaLinhaErp(consulta.sql, [&](TQuery& q) {
            const std::string emissao = leitor.Data(q.FieldByName("DATA_EMISSAO"), "DATA_EMISSAO");
            ++lidas_;
            const std::string cnpj = TextoErp(q.FieldByName("CNPJ"));
            const std::string serie = TextoErp(q.FieldByName("SERIE"));
            const std::string numero = TextoErp(q.FieldByName("NUMERO"));
            const TCampo total = q.FieldByName("TOTAL");
            const std::string identidade = IdentidadeDescarte(cnpj, consulta.modelo, serie, numero, emissao);
            // The situation and the total form the signature; a new total no longer equals the
            // cached text and sends the row again.
            const std::string assinatura = std::string(consulta.situacao) + "|" + leitor.DuasCasas(total, "TOTAL");
            auto it = cache.find(identidade);
            if (it != cache.end() && it->second == assinatura) return;
            TJsonObjeto linha;
            linha.Inteiro("model", consulta.modelo)
                .Texto("situacao", consulta.situacao)
                .Texto("cnpj_cpf", cnpj)
                .Texto("number", numero)
                .Texto("series", serie)
                .Texto("key", TextoErp(q.FieldByName("CHAVE")));
            if (!emissao.empty()) linha.Texto("emissao", emissao);
            linha.Valor("valor", leitor.Valor(total, "TOTAL"));
            lote.Adiciona(linha, identidade, assinatura);
        });
        // Sends full batches only; a remainder below the batch size waits for the next query's
        // rows or for ExecutaCanalErp's final sends.
        return lote.EnviaCheios();
    }
};

}  // namespace

// This text is the cache key, so a change in its form would make every recorded discard look new.
// Model 55, series 1, number 123 and no date end in "|55|1|123|". With a date only year and month
// count, so another day of the same month keeps the identity.
std::string IdentidadeDescarte(const std::string& cnpj, int modelo, const std::string& serie,
                               const std::string& numero, const std::string& emissao) {
    std::string digitos;
    for (char c : cnpj)
        if (c != '.' && c != '/' && c != '-') digitos += c;
    const std::string mes = emissao.size() >= 7 ? emissao.substr(0, 4) + emissao.substr(5, 2) : "";
    return digitos + "|" + std::to_string(modelo) + "|" + serie + "|" + numero + "|" + mes;
}

// With conexoes null, the batches are uploaded without a shared set of connections.
TDesfechoErp SincronizaDescartesErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes) {
    TCanalDescartes canal(armazem, saida);
    canal.conexoes = conexoes;
    return ExecutaCanalErp(canal);
}
