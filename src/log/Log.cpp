#include "log/Log.h"
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include "log/Diretory.h"
#include "platform/Regional.h"
#include "platform/Relogio.h"

namespace {
std::mutex travaInstancia;
TLog* instancia = nullptr;

long DiaCivil(const std::tm& tm) {
    // Days since 1970-01-01 of a calendar date (proleptic Gregorian).
    int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 1;  // +1 keeps 0 free for "no day"
}

std::string Dois(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

bool TerminaEmTxt(const char* nome) {
    size_t n = std::strlen(nome);
    return n >= 4 && strcasecmp(nome + n - 4, ".txt") == 0;
}
}  // namespace

TLog* TLog::GetInstance() {
    std::lock_guard<std::mutex> g(travaInstancia);
    if (!instancia) {
        instancia = new TLog();
        // A log folder that cannot be made costs log lines, never the agent's work: the
        // object exists anyway, and each later call tries to make the folder again.
        try {
            instancia->VerificaDia();
        } catch (...) {
        }
    }
    return instancia;
}

void TLog::ResetParaTestes() {
    std::lock_guard<std::mutex> g(travaInstancia);
    delete instancia;
    instancia = nullptr;
}

TLog::TLog() = default;

std::string TLog::getFilename() {
    std::lock_guard<std::mutex> g(trava_);
    return Filename;
}

void TLog::VerificaDia() {
    TMomento agora = Agora();
    long hoje = DiaCivil(HoraLocal(agora));
    if (hoje == FDiaDoArquivo) return;
    FDiaDoArquivo = hoje;
    Filename = FormatarMomento(agora, "%Y%m%d") + ".txt";
    LimparLogsAntigos(TDiretory::GetInstance()->getLOCALLOG());
}

void TLog::INFO(const std::string& Classe, const std::string& messagem) { Escreve("INFO", Classe, messagem); }
void TLog::ERRO(const std::string& Classe, const std::string& messagem) { Escreve("ERRO", Classe, messagem); }
void TLog::debug(const std::string& Classe, const std::string& messagem) { Escreve("DEBUG", Classe, messagem); }

void TLog::Escreve(const char* nivel, const std::string& Classe, const std::string& messagem) {
    std::lock_guard<std::mutex> g(trava_);
    int fd = -1;
    try {
        VerificaDia();
        std::string caminho = TDiretory::GetInstance()->getLOCALLOG() + Filename;
        fd = open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return;
        const TFormatoRegional& f = FormatoRegional();
        std::tm tm = HoraLocal(Agora());
        std::string linha;
        linha.reserve(64 + Classe.size() + messagem.size());
        linha += Dois(tm.tm_mday) + f.separadorData + Dois(tm.tm_mon + 1) + f.separadorData +
                 std::to_string(tm.tm_year + 1900) + ' ' + Dois(tm.tm_hour) + f.separadorHora +
                 Dois(tm.tm_min) + f.separadorHora + Dois(tm.tm_sec);
        linha += '-';
        linha += nivel;
        linha += "-Class: ";
        linha += Classe;
        linha += "-mensagem: ";
        linha += messagem;
        linha += "\r\n";
        // One write per line: O_APPEND keeps concurrent writers (another process) whole.
        size_t feito = 0;
        while (feito < linha.size()) {
            ssize_t n = write(fd, linha.data() + feito, linha.size() - feito);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            feito += static_cast<size_t>(n);
        }
    } catch (...) {
        // A log call never fails towards its caller: the line is lost.
    }
    if (fd >= 0) close(fd);
}

void LimparLogsAntigos(const std::string& pasta) {
    DIR* d = opendir(pasta.c_str());
    if (!d) return;
    std::vector<std::pair<std::string, std::string>> chaves;  // sort key, name
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || !TerminaEmTxt(e->d_name)) continue;
        std::string caminho = pasta + "/" + e->d_name;
        struct stat st;
        if (lstat(caminho.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        std::time_t s = st.st_mtim.tv_sec;
        std::tm tm{};
        localtime_r(&s, &tm);
        char b[32];
        std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
        char ms[24];
        std::snprintf(ms, sizeof ms, "%03ld", st.st_mtim.tv_nsec / 1000000);
        chaves.emplace_back(std::string(b) + ms + "=" + e->d_name, e->d_name);
    }
    closedir(d);
    if (chaves.size() < 31) return;
    std::sort(chaves.begin(), chaves.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    size_t apagar = chaves.size() - 30;
    for (size_t i = 0; i < apagar; ++i) unlink((pasta + "/" + chaves[i].second).c_str());
}
