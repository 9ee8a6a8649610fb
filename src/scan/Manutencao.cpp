// The two maintenance stages: the settings ask, the store forgets, the cycle writes the lines.
#include <exception>
#include <string>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "scan/Processa.h"
#include "scan/Vigilancia.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "settings/TiposDocumento.h"

namespace {

constexpr uint8_t TIPO_NFSE = TipoDaChave("nfse_upload_xml");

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

        // A store that never had the table has nothing to forget: the store makes it, so the
        // request is consumed now instead of failing until something creates it.
        FArmazem.ApagaEnvios();
        // The long-running agent's repeats stand on what was sent: every folder walks again.
        if (TVigilancia* v = Vigilancia()) v->EsqueceTudo();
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
        // Also the first use of the store in every cycle that reaches the folders: a new store
        // gets its tables here, with this one-off step already behind it.
        if (!FArmazem.EsqueceEnviosUmaVez(MIGRACAO_RESET_NFSE, RotasUpload[TIPO_NFSE])) return;
        if (TVigilancia* v = Vigilancia()) v->EsqueceTudo();
        TLog::GetInstance()->INFO(
            "TProcessa.ResetDedupNfse",
            "DEDUP DA NFS-e REINICIADO (uma vez): os XMLs de NFS-e voltam a ser enviados nesta rodada. "
            "Motivo: o portal antigo respondia msg=100 sem gravar em alguns layouts, e o agente os "
            "marcou como enviados.");
        LogMemo(Carimbo() + " - Reenviando os XMLs de NFS-e uma vez (correcao de importacoes antigas).");
        LogMemo("");
    });
}
