#include <string>
#include "erp/EstadoErp.h"
#include "log/Log.h"
#include "platform/CodePage.h"
#include "platform/Interrupcao.h"
#include "portal/ConexoesPortal.h"
#include "platform/Regional.h"
#include "scan/Processa.h"
#include "scan/Resumo.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"

namespace {
constexpr const char* CLASSE = "TProcessa.execute";
}  // namespace

// Every log-view line is one line of valid UTF-8, as every log line is: a file name or an
// answer that holds a line break cannot add lines of its own; nor a long one make a line
// longer than the log's.
void TProcessa::LogMemo(const std::string& texto) { janela_.LinhaLog(LimitaLinhaLog(TextoDeUmaLinha(texto))); }

TConexoesPortal& TProcessa::ConexoesPortal() {
    if (!FConexoesPortal) FConexoesPortal = std::make_shared<TConexoesPortal>();
    return *FConexoesPortal;
}

bool TProcessa::Encerrando() {
    if (!InterrupcaoPedida()) return false;
    TLog::GetInstance()->ERRO(CLASSE, "VARREDURA INTERROMPIDA: o agente esta encerrando - o que o portal nao "
                                      "confirmou segue na proxima varredura.");
    return true;
}

void TProcessa::Execute() {
    desfecho_ = Desfecho::Interrompida;
    janela_.PassoInicial();
    TLog* log = TLog::GetInstance();
    const std::string ini = ArquivoConfiguracao();

    std::string url;
    if (!ValidaUrl(LerPerfil(ini, Secao::WEBSERVICE, "Url", ""), url)) {
        log->ERRO(CLASSE, "URL do webservice nao configurada ou incompleta no .ini ([WEBSERVICE] Url) - "
                          "envios suspensos ate configurar.");
        LogMemo(Carimbo() + " - Aviso: URL do webservice nao configurada - envios suspensos.");
        LogMemo("");
        return;
    }
    SetUrlPortal(url);
    // Before the key check, which is the first request to carry the key.
    if (UrlSemProtecao(url))
        log->ERRO(CLASSE, "AVISO: PORTAL EM HTTP SEM CRIPTOGRAFIA (" + url +
                              ") - a chave do contador e os documentos viajam pela rede sem protecao. "
                              "Use o endereco https:// do portal.");

    std::string motivo;
    std::string chave = Aparado(LerPerfilCredencial(ini, Secao::WEBSERVICE, "Key", "", &motivo));
    SetChavePortal(chave);
    if (chave.empty()) {
        // A key is there but does not open (its protection key refused, missing or damaged):
        // why, before the lines of a missing key.
        if (!motivo.empty()) {
            log->ERRO(CLASSE, "A chave do agente gravada no .ini ([WEBSERVICE] Key) nao pode ser aberta: " + motivo +
                                  ".");
            LogMemo(Carimbo() + " - Aviso: a chave do agente gravada nao pode ser aberta: " + motivo);
        }
        log->ERRO(CLASSE, "Chave do agente nao configurada no .ini ([WEBSERVICE] Key) - envios suspensos. "
                          "Gere a chave no painel, no cadastro do usuario deste cliente, e cole o valor aqui.");
        LogMemo(Carimbo() + " - Aviso: chave do agente nao configurada - envios suspensos.");
        LogMemo("");
        return;
    }

    if (!EtapaConferirChave(url, chave)) return;

    FTotEnviados = FTotJaEnviados = FTotFalhas = FTotInvalidos = 0;
    FErpPendentes = 0;
    log->INFO(CLASSE, "VARREDURA INICIADA.");

    ReenvioTotalSolicitado();
    ResetDedupNfse();

    FUploadsSimultaneos = LerUploadsSimultaneos(ini);

    for (const TPastaConfig& p : PASTAS_CONFIG) {
        if (Encerrando()) return;
        ProcessaCampo(LerPerfil(ini, Secao::DATA, p.chave, ""), p.tipo, p.chave);
    }

    if (Encerrando()) return;
    ErpSemRespostaNaVarredura = false;
    ProcessaStatusERP();
    if (Encerrando()) return;
    ProcessaNfseERP();
    if (Encerrando()) return;
    ProcessaDescartesERP();
    if (Encerrando()) return;

    const TContagem total{FTotEnviados, FTotJaEnviados, FTotInvalidos, FTotFalhas};
    // The summary counts files only; an ERP sync that did not finish has said why itself.
    if (total.Pendencias() || FErpPendentes > 0) desfecho_ = Desfecho::ComPendencias;
    if (total.Pendencias()) {
        log->ERRO(CLASSE, "VARREDURA CONCLUIDA COM PENDENCIAS: " + ResumoLog(total) +
                              ". Os que falharam serao re-tentados na proxima rodada.");
    } else {
        log->INFO(CLASSE, "VARREDURA CONCLUIDA: " + ResumoLog(total) + ".");
        if (FErpPendentes == 0) desfecho_ = Desfecho::Concluida;
    }
    LogMemo(Carimbo() + " - Varredura concluída:");
    LogMemo(ResumoTela(total));
    LogMemo("");
}
