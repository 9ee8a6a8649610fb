#include "log/Diretory.h"
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include "platform/Erro.h"
#include "platform/Sistema.h"

namespace {
std::mutex travaInstancia;
TDiretory* instancia = nullptr;

// One level only: the parent must exist. A failure is an input/output error for the caller.
void CriaSeFaltar(const std::string& pasta) {
    struct stat st;
    if (stat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    if (mkdir(pasta.c_str(), 0755) == 0) return;
    int erro = errno;
    // EEXIST from a file of that name is no folder either.
    if (erro == EEXIST && stat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw EErro("Nao foi possivel criar a pasta " + pasta + ": " + std::strerror(erro == EEXIST ? ENOTDIR : erro));
}
}  // namespace

TDiretory::TDiretory() {
    LOCALAPLICACAO = PastaExecutavel();
    // The application folder already ends in "/": the derived folders are joined without
    // doubling it.
    LOCALLOG = LOCALAPLICACAO + "LOG/";
    LOCALDASHBORD = LOCALAPLICACAO + "Dashbord/pages/";
    LOCALRELATORIO = LOCALAPLICACAO + "RELATORIO/";
    LOCALRELATORIOACBR = LOCALAPLICACAO + "RELATORIOACBR/";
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
