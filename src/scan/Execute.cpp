#include <string>
#include "log/Log.h"
#include "platform/CodePage.h"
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
// answer that holds a line break cannot add lines of its own.
void TProcessa::LogMemo(const std::string& texto) { janela_.LinhaLog(TextoDeUmaLinha(texto)); }

TConexoesPortal& TProcessa::ConexoesPortal() {
    if (!FConexoesPortal) FConexoesPortal = std::make_shared<TConexoesPortal>();
    return *FConexoesPortal;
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
    log->INFO(CLASSE, "VARREDURA INICIADA.");

    ReenvioTotalSolicitado();
    ResetDedupNfse();

    FUploadsSimultaneos = LerUploadsSimultaneos(ini);

    for (const TPastaConfig& p : PASTAS_CONFIG)
        ProcessaCampo(LerPerfil(ini, Secao::DATA, p.chave, ""), p.tipo, p.chave);

    ProcessaStatusERP();
    ProcessaNfseERP();
    ProcessaDescartesERP();

    const TContagem total{FTotEnviados, FTotJaEnviados, FTotInvalidos, FTotFalhas};
    if (total.Pendencias()) {
        log->ERRO(CLASSE, "VARREDURA CONCLUIDA COM PENDENCIAS: " + ResumoLog(total) +
                              ". Os que falharam serao re-tentados na proxima rodada.");
        desfecho_ = Desfecho::ComPendencias;
    } else {
        log->INFO(CLASSE, "VARREDURA CONCLUIDA: " + ResumoLog(total) + ".");
        desfecho_ = Desfecho::Concluida;
    }
    LogMemo(Carimbo() + " - Varredura concluída:");
    LogMemo(ResumoTela(total));
    LogMemo("");
}
