#include "log/Log.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include "log/Diretory.h"
#include "platform/Arquivos.h"
#include "platform/CodePage.h"
#include "platform/Regional.h"
#include "platform/Texto.h"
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

// A day file of the agent's: eight digits and ".txt". The log folder may be shared with other
// programs' logs; the clean-up counts and deletes only the agent's own.
bool ArquivoDoDia(const std::string& nome) {
    if (nome.size() != 12 || !IguaisSemCaixa(std::string_view(nome).substr(8), ".txt")) return false;
    for (size_t i = 0; i < 8; ++i)
        if (nome[i] < '0' || nome[i] > '9') return false;
    return true;
}

bool MenorSemCaixa(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(MinusculaAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(MinusculaAscii(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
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
    try {
        VerificaDia();
        std::string caminho = TDiretory::GetInstance()->getLOCALLOG() + Filename;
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
        linha += TextoDeUmaLinha(Classe);
        linha += "-mensagem: ";
        linha += TextoDeUmaLinha(messagem);
        linha = LimitaLinhaLog(std::move(linha), MAX_LINHA_LOG - 2);
        linha += "\r\n";
        AnexaArquivo(caminho, linha);
    } catch (...) {
        // A log call never fails towards its caller: the line is lost.
    }
}

std::string LimitaLinhaLog(std::string linha, size_t max) {
    if (linha.size() <= max) return linha;
    // The mark's own length depends on the count it gives; the widest count fits always.
    const size_t marca = std::strlen(MARCA_CORTE_LOG) + std::to_string(linha.size()).size() + std::strlen(" bytes]");
    size_t fim = max > marca ? max - marca : 0;
    // Never inside a character: back to the first byte of the one the cut falls in.
    while (fim > 0 && (static_cast<unsigned char>(linha[fim]) & 0xC0) == 0x80) --fim;
    const size_t fora = linha.size() - fim;
    linha.resize(fim);
    linha += MARCA_CORTE_LOG;
    linha += std::to_string(fora);
    linha += " bytes]";
    return linha;
}

void LimparLogsAntigos(const std::string& pasta) {
    std::vector<std::pair<std::string, std::string>> chaves;  // sort key, name
    for (const TArquivoPasta& a : ArquivosDaPasta(pasta)) {
        if (!ArquivoDoDia(a.nome)) continue;
        const auto ns = std::chrono::nanoseconds(a.mtime);
        const TMomento t{std::chrono::duration_cast<TMomento::duration>(ns)};
        char ms[24];
        std::snprintf(ms, sizeof ms, "%03lld", static_cast<long long>((a.mtime / 1000000) % 1000));
        chaves.emplace_back(FormatarMomento(t, "%Y%m%d%H%M%S") + ms + "=" + a.nome, a.nome);
    }
    if (chaves.size() < 31) return;
    std::sort(chaves.begin(), chaves.end(), [](const auto& a, const auto& b) { return MenorSemCaixa(a.first, b.first); });
    size_t apagar = chaves.size() - 30;
    std::string base = pasta;
    if (!base.empty() && base.back() != '/' && base.back() != SEPARADOR_PASTA) base += SEPARADOR_PASTA;
    for (size_t i = 0; i < apagar; ++i) ApagaArquivo(base + chaves[i].second);
}
