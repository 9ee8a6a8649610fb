#include <exception>
#include <string>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "portal/uFileUploadXML.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "store/Connection.h"
#include "store/TabelaArquivos.h"

namespace {

constexpr const char* MIGRACAO_NFSE = "reset_dedup_nfse_2026_07_28";
constexpr uint8_t TIPO_NFSE = 8;

// Runs one maintenance step; any error is logged with the step's class and swallowed.
template <typename F>
void ComoEtapa(const char* classe, F&& passo) {
    try {
        passo();
    } catch (const EErro& e) {
        TLog::GetInstance()->ERRO(classe, "ERRO: " + e.TextoCompleto());
    } catch (const std::exception& e) {
        TLog::GetInstance()->ERRO(classe, std::string("ERRO: ") + e.what());
    } catch (...) {
        TLog::GetInstance()->ERRO(classe, "ERRO: erro desconhecido");
    }
}

}  // namespace

void TProcessa::ReenvioTotalSolicitado() {
    ComoEtapa("TProcessa.ReenvioTotalSolicitado", [this] {
        const std::string ini = ArquivoConfiguracao();
        long long pedido = 0;
        if (!TextoParaInteiro(LerPerfil(ini, Secao::CONFIG, "reenviar_tudo", ""), pedido)) pedido = 0;
        if (pedido != 1) return;

        {
            TConnection con(false, false, false);
            // A store that never had the table has nothing to forget; make it so the
            // request is consumed now instead of failing until something creates it.
            GaranteTabelaArquivos(con.Query);
            con.Query.SQL = "delete from arquivos";
            con.Query.ExecSQL();
        }
        EsqueceEnviados(*this);
        GravarPerfil(ini, Secao::CONFIG, "reenviar_tudo", "0");
        TLog::GetInstance()->INFO(
            "TProcessa.ReenvioTotalSolicitado",
            "REENVIO TOTAL: dedup local zerado a pedido do .ini ([config] reenviar_tudo). TODOS os XMLs "
            "sobem de novo nesta rodada; o flag ja foi desligado.");
        LogMemo(Carimbo() + " - Reenvio total solicitado: todos os XMLs serao enviados novamente.");
        LogMemo("");
    });
}

void TProcessa::ResetDedupNfse() {
    ComoEtapa("TProcessa.ResetDedupNfse", [this] {
        {
            TConnection con(false, false, false);
            con.Query.SQL = "create table if not exists migracoes (nome text primary key)";
            con.Query.ExecSQL();
            // This step runs at the start of every cycle that reaches the folders, before
            // the first lookup: the place where a new store gets its table of uploads.
            GaranteTabelaArquivos(con.Query);

            con.Query.SQL = "select 1 from migracoes where nome = :n";
            con.Query.ParamByName("n", MIGRACAO_NFSE);
            con.Query.Open();
            const bool feito = !con.Query.Eof();
            con.Query.Close();
            if (feito) return;

            con.Query.SQL = "delete from arquivos where path = :p";
            con.Query.ParamByName("p", RotasUpload[TIPO_NFSE]);
            con.Query.ExecSQL();
            EsqueceEnviados(*this);

            con.Query.SQL = "insert into migracoes (nome) values (:n)";
            con.Query.ParamByName("n", MIGRACAO_NFSE);
            con.Query.ExecSQL();
        }
        TLog::GetInstance()->INFO(
            "TProcessa.ResetDedupNfse",
            "DEDUP DA NFS-e REINICIADO (uma vez): os XMLs de NFS-e voltam a ser enviados nesta rodada. "
            "Motivo: o portal antigo respondia msg=100 sem gravar em alguns layouts, e o agente os "
            "marcou como enviados.");
        LogMemo(Carimbo() + " - Reenviando os XMLs de NFS-e uma vez (correcao de importacoes antigas).");
        LogMemo("");
    });
}
