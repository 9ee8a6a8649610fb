#include "erp/DescartesErp.h"

#include "erp/EstadoErp.h"
#include "erp/TextoErp.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"

namespace {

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
    .classe = "TProcessa.ProcessaDescartesERP",
    .ultimoInicio = &UltimoDescartesERP,
    .avisaBancoDesligado = false,
    .criaCache = CriaDescartesErp,
    .carregaCache = CarregaDescartesErp,
    .rota = ROTA_DESCARTES_ERP,
    .mensagemLote = "LOTE DE DESCARTES ENVIADO: ",
    .gravaCache = "insert or replace into descartes_erp (identidade, assinatura) values (:i, :a)",
    .parametroChave = "i",
    .parametroValor = "a",
};

class TCanalDescartes : public TCanalErp {
public:
    TCanalDescartes() : TCanalErp(DESCARTES) {}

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
    int32_t lidas_ = 0;

    bool ColetaConsulta(const TConsultaDescarte& consulta, const TMapaCache& cache, TLoteErp& lote) {
        TConnection erp(false, false, true);
        TQuery& q = erp.Query;
        q.SQL = consulta.sql;
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const std::string emissao = DataErp(q.FieldByName("DATA_EMISSAO"));
            ++lidas_;
            const std::string cnpj = TextoErp(q.FieldByName("CNPJ"));
            const std::string serie = TextoErp(q.FieldByName("SERIE"));
            const std::string numero = TextoErp(q.FieldByName("NUMERO"));
            const TCampo total = q.FieldByName("TOTAL");
            const std::string identidade = IdentidadeDescarte(cnpj, consulta.modelo, serie, numero, emissao);
            const std::string assinatura = std::string(consulta.situacao) + "|" + DuasCasasErp(total);
            auto it = cache.find(identidade);
            if (it != cache.end() && it->second == assinatura) continue;
            TJsonObjeto linha;
            linha.Inteiro("model", consulta.modelo)
                .Texto("situacao", consulta.situacao)
                .Texto("cnpj_cpf", cnpj)
                .Texto("number", numero)
                .Texto("series", serie)
                .Texto("key", TextoErp(q.FieldByName("CHAVE")));
            if (!emissao.empty()) linha.Texto("emissao", emissao);
            linha.Valor("valor", ValorErp(total));
            if (lote.Adiciona(linha, identidade, assinatura) && !EnviaLoteDescartes(lote)) return false;
        }
        return true;
    }
};

}  // namespace

std::string IdentidadeDescarte(const std::string& cnpj, int modelo, const std::string& serie,
                               const std::string& numero, const std::string& emissao) {
    std::string digitos;
    for (char c : cnpj)
        if (c != '.' && c != '/' && c != '-') digitos += c;
    const std::string mes = emissao.size() >= 7 ? emissao.substr(0, 4) + emissao.substr(5, 2) : "";
    return digitos + "|" + std::to_string(modelo) + "|" + serie + "|" + numero + "|" + mes;
}

void CriaDescartesErp() {
    ExecutaLocal("create table if not exists descartes_erp (identidade text primary key, assinatura text)");
}

TMapaCache CarregaDescartesErp() {
    return CarregaMapaLocal("select identidade, assinatura from descartes_erp", "identidade", "assinatura");
}

bool EnviaLoteDescartes(TLoteErp& lote) { return EnviaLoteErp(lote); }

void TProcessa::ProcessaDescartesERP() {
    TCanalDescartes canal;
    canal.conexoes = &ConexoesPortal();
    ExecutaCanalErp(canal);
}
