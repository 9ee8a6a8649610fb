// The key-check stage: the portal answers, the cycle writes the lines and decides.
#include "log/Log.h"
#include "platform/Regional.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"

// False makes Execute return at once, before any folder or ERP stage, with the outcome still
// Interrompida.
bool TProcessa::EtapaConferirChave(const std::string& url, const std::string& chave) {
    TResultadoChave r = ConferirChave(ConexoesPortal(), url, chave);
    if (r.resultado == 1) {
        TLog::GetInstance()->ERRO("TProcessa.execute",
                                  "CHAVE RECUSADA PELO PORTAL - envios suspensos. " + r.mensagem);
        LogMemo(Carimbo() + " - CHAVE INCORRETA - envios suspensos.");
        LogMemo("    " + r.mensagem);
        LogMemo("    Confira o campo \"Chave do Contador\" e clique em Gravar Config.");
        LogMemo("");
        return false;
    }
    // An unconfirmed key goes to the log alone, not to the log view; with an empty message nothing
    // is written.
    if (r.resultado == 2 && !r.mensagem.empty()) {
        TLog::GetInstance()->ERRO("TProcessa.execute",
                                  "Nao consegui conferir a chave (a varredura segue mesmo assim): " +
                                      r.mensagem);
    }
    // Results 0 and 2 both get here, so only a refusal (1) suspends the uploads.
    return true;
}
