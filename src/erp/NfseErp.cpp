#include "erp/NfseErp.h"

#include "erp/EstadoErp.h"
#include "erp/TextoErp.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"

namespace {

constexpr TDefinicaoCanal NFSE{
    .classe = "TProcessa.ProcessaNfseERP",
    .ultimoInicio = &UltimoNfseERP,
    .avisaBancoDesligado = false,
    .criaCache = CriaNfseErp,
    .carregaCache = CarregaNfseErp,
    .rota = ROTA_NFSE_ERP,
    .mensagemLote = "LOTE NFSE ERP ENVIADO: ",
    .gravaCache = "insert or replace into nfse_erp (cod, situacao) values (:c, :s)",
    .parametroChave = "c",
    .parametroValor = "s",
};

class TCanalNfse : public TCanalErp {
public:
    TCanalNfse() : TCanalErp(NFSE) {}

    bool Coleta(const TMapaCache& cache, TLoteErp& lote) override {
        TConnection erp(false, false, true);
        TQuery& q = erp.Query;
        q.SQL = SQL_NFSE;
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const std::string cod = TextoErp(q.FieldByName("CODIGO_VERIFICACAO"));
            const std::string protocolo = TextoErp(q.FieldByName("PROTOCOLO"));
            const std::string situacao = TextoErp(q.FieldByName("SITUACAO"));
            // A protocol number, once the tax authority gives one, names the document.
            const std::string identidade = protocolo.empty() ? cod : protocolo;
            if (identidade.empty() || (situacao != "2" && situacao != "3")) continue;
            auto it = cache.find(identidade);
            if (it != cache.end() && it->second == situacao) continue;
            TJsonObjeto linha;
            linha.Texto("cod_verificacao", cod)
                .Texto("protocolo", protocolo)
                .Texto("situacao", situacao)
                .Texto("cnpj_prestador", TextoErp(q.FieldByName("CNPJ")))
                .Texto("numero", TextoErp(q.FieldByName("NUMERO_NFSE")))
                .Texto("serie", TextoErp(q.FieldByName("SERIE_RPS")))
                .Texto("chave", TextoErp(q.FieldByName("CHAVE_NACIONAL")));
            const std::string emissao = DataErp(q.FieldByName("DATA_EMISSAO"));
            if (!emissao.empty()) linha.Texto("emissao", emissao);
            linha.Valor("valor", ValorErp(q.FieldByName("VALOR_SERVICOS")));
            if (lote.Adiciona(linha, identidade, situacao) && !EnviaLoteNfse(lote)) return false;
        }
        return true;
    }

    std::string Resumo(int32_t enviados) const override {
        return "NFS-e DO ERP: " + std::to_string(enviados) + " situacao(oes) enviada(s).";
    }
};

}  // namespace

void CriaNfseErp() { ExecutaLocal("create table if not exists nfse_erp (cod text primary key, situacao text)"); }

TMapaCache CarregaNfseErp() { return CarregaMapaLocal("select cod, situacao from nfse_erp", "cod", "situacao"); }

bool EnviaLoteNfse(TLoteErp& lote) { return EnviaLoteErp(lote); }

void TProcessa::ProcessaNfseERP() {
    TCanalNfse canal;
    canal.conexoes = &ConexoesPortal();
    ExecutaCanalErp(canal);
}
