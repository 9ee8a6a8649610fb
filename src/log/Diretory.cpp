#include "log/Diretory.h"
#include <mutex>
#include "log/PastaLog.h"
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Sistema.h"

namespace {
std::mutex travaInstancia;
TDiretory* instancia = nullptr;

// One level only: the parent must exist. A failure is an input/output error for the caller.
void CriaSeFaltar(const std::string& pasta) {
    std::string erro;
    if (!CriaPasta(pasta, erro)) throw EErro("Nao foi possivel criar a pasta " + pasta + ": " + erro);
}
}  // namespace

TDiretory::TDiretory() {
    LOCALAPLICACAO = PastaExecutavel();
    // The application folder already ends in "/": the derived folders are joined without
    // doubling it.
    const char sep = SEPARADOR_PASTA;
    LOCALLOG = PastaLogDe(LOCALAPLICACAO);
    LOCALDASHBORD = LOCALAPLICACAO + "Dashbord" + sep + "pages" + sep;
    LOCALRELATORIO = LOCALAPLICACAO + "RELATORIO" + sep;
    LOCALRELATORIOACBR = LOCALAPLICACAO + "RELATORIOACBR" + sep;
}

TDiretory* TDiretory::GetInstance() {
    std::lock_guard<std::mutex> g(travaInstancia);
    if (!instancia) instancia = new TDiretory();
    return instancia;
}

void TDiretory::ResetParaTestes() {
    std::lock_guard<std::mutex> g(travaInstancia);
    delete instancia;
    instancia = nullptr;
}

std::string TDiretory::getLOCALAPLICACAO() { CriaSeFaltar(LOCALAPLICACAO); return LOCALAPLICACAO; }
std::string TDiretory::getLOCALLOG() { CriaSeFaltar(LOCALLOG); return LOCALLOG; }
std::string TDiretory::getLOCALDASHBORD() { return LOCALDASHBORD; }
std::string TDiretory::getLOCALRELATORIO() { CriaSeFaltar(LOCALRELATORIO); return LOCALRELATORIO; }
std::string TDiretory::getLOCALRELATORIOACBR() { CriaSeFaltar(LOCALRELATORIOACBR); return LOCALRELATORIOACBR; }
