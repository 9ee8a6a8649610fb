#include "scan/PassoPastas.h"
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cctype>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"

namespace {

constexpr const char* CLASSE_PASTA = "TProcessa.ProcessaPasta";
constexpr const char* CLASSE_ARQUIVO = "TForm1.ListFilesFolder";

// File-name filters by document kind; the kinds not listed take every XML file.
constexpr std::array<const char*, 11> MASCARAS = {
    "", "", "",
    "-procEventoNFe.xml",
    "-procEventoCTe.xml",
    "-procInutNFe.xml",
    "-procInutCTe.xml",
    "", "",
    "-procEventoMDFe.xml",
    "-pro-lot.xml;-sit.xml;!-ped-sit.xml",
};

const char* Rota(uint8_t tipo) {
    if (tipo >= RotasUpload.size()) throw EErro("tipo de documento desconhecido: " + std::to_string(tipo));
    return RotasUpload[tipo];
}

bool TerminaSemCaixa(const std::string& nome, const std::string& fim) {
    if (fim.size() > nome.size()) return false;
    const size_t ini = nome.size() - fim.size();
    for (size_t i = 0; i < fim.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(nome[ini + i])) !=
            std::tolower(static_cast<unsigned char>(fim[i])))
            return false;
    return true;
}

std::string Decimal(int32_t v) { return std::to_string(v); }

struct FechaDir {
    void operator()(DIR* d) const { closedir(d); }
};

// Real directories already walked in this pass, by device and inode: a link back into
// the tree (or two links to one folder) is descended once, so the walk always ends.
using TVisitadas = std::set<std::pair<dev_t, ino_t>>;

void TrataArquivo(TProcessa& w, const std::string& caminho, uint8_t tipo) {
    try {
        if (!XmlValido(caminho)) {
            w.FPastaInvalidos += 1;
            TLog::GetInstance()->ERRO(CLASSE_ARQUIVO, "ARQUIVO: " + caminho + " XML INVÁLIDO.");
            return;
        }
        const std::string h = HashArquivo(caminho);
        if (JaEnviado(h, tipo)) {
            w.FPastaJaEnviados += 1;
            return;
        }
        const bool ok = UploadXML(GetUrlPortal() + Rota(tipo), GetChavePortal(), caminho);
        if (ok) {
            RegistraEnvio(h, tipo);
            w.FPastaEnviados += 1;
            TLog::GetInstance()->INFO(CLASSE_ARQUIVO, "ARQUIVO: " + caminho + " ENVIADO.");
        } else {
            w.FPastaFalhas += 1;
        }
    } catch (const EErro& e) {
        w.FPastaFalhas += 1;
        TLog::GetInstance()->ERRO(CLASSE_ARQUIVO, "ARQUIVO: " + caminho + " PULADO (" + e.Mensagem() +
                                                      ") - a varredura continua nos demais.");
    } catch (const std::exception& e) {
        w.FPastaFalhas += 1;
        TLog::GetInstance()->ERRO(CLASSE_ARQUIVO, "ARQUIVO: " + caminho + " PULADO (" + e.what() +
                                                      ") - a varredura continua nos demais.");
    }
}

void Percorre(TProcessa& w, const std::string& pasta, uint8_t tipo, const std::string& filtro,
              TVisitadas& visitadas) {
    const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !visitadas.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return;
    }
    std::unique_ptr<DIR, FechaDir> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string nome = e->d_name;
        if (nome.empty() || nome[0] == '.') continue;

        bool ehPasta = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link counts as what it points to; one that points nowhere is handled as
            // a file below, and fails there when its name makes it a candidate.
            struct stat alvo {};
            ehPasta = ::fstatat(::dirfd(dir.get()), e->d_name, &alvo, 0) == 0 && S_ISDIR(alvo.st_mode);
        }
        if (ehPasta) {
            Percorre(w, pasta + "/" + nome, tipo, filtro, visitadas);
            continue;
        }

        const size_t ponto = nome.rfind('.');
        if (ponto == std::string::npos || nome.compare(ponto, std::string::npos, ".xml") != 0) continue;
        if (!CasaMascara(nome, filtro)) continue;

        TrataArquivo(w, pasta + "/" + nome, tipo);
    }
}

}  // namespace

std::string MascaraDoTipo(uint8_t tipo) {
    return tipo < MASCARAS.size() ? MASCARAS[tipo] : "";
}

bool CasaMascara(const std::string& nome, const std::string& filtro) {
    if (filtro.empty()) return true;
    std::vector<std::string> pecas;
    size_t ini = 0;
    for (;;) {
        const size_t fim = filtro.find(';', ini);
        pecas.push_back(filtro.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
        if (fim == std::string::npos) break;
        ini = fim + 1;
    }
    for (const auto& p : pecas)
        if (p.size() > 0 && p[0] == '!' && TerminaSemCaixa(nome, p.substr(1))) return false;
    bool temInclusao = false;
    for (const auto& p : pecas) {
        if (p.empty() || p[0] == '!') continue;
        temInclusao = true;
        if (TerminaSemCaixa(nome, p)) return true;
    }
    return !temInclusao;
}

void ListFilesFolder(TProcessa& worker, const std::string& pasta, uint8_t tipo, const std::string& filtro) {
    TVisitadas visitadas;
    Percorre(worker, pasta, tipo, filtro, visitadas);
}

bool JaEnviado(const std::string& hash, uint8_t tipo) {
    TConnection con(false, false, false);
    con.Query.SQL = "select 1 from arquivos where path = :path and hash = :hash";
    con.Query.ParamByName("path", Rota(tipo));
    con.Query.ParamByName("hash", hash);
    con.Query.Open();
    return !con.Query.Eof();
}

void RegistraEnvio(const std::string& hash, uint8_t tipo) {
    TConnection con(false, false, false);
    con.Query.SQL = "insert into arquivos (path, hash) values (:path, :hash)";
    con.Query.ParamByName("path", Rota(tipo));
    con.Query.ParamByName("hash", hash);
    con.Query.ExecSQL();
}

void TProcessa::ProcessaCampo(const std::string& lista, uint8_t tipo, const std::string& chave) {
    bool algum = false;
    size_t ini = 0;
    for (;;) {
        const size_t fim = lista.find(';', ini);
        const std::string peca = Aparado(lista.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
        if (!peca.empty()) {
            algum = true;
            ProcessaPasta(peca, tipo, chave);
        }
        if (fim == std::string::npos) break;
        ini = fim + 1;
    }
    if (!algum) ProcessaPasta("", tipo, chave);
}

void TProcessa::ProcessaPasta(const std::string& pasta, uint8_t tipo, const std::string& chave) {
    TLog* log = TLog::GetInstance();
    auto falha = [&](const std::string& texto) {
        log->ERRO(CLASSE_PASTA, "ERRO: " + texto);
        LogMemo("Ocorreu um erro: " + texto);
        LogMemo(Carimbo());
        LogMemo("");
    };
    try {
        if (Aparado(pasta).empty()) {
            log->INFO(CLASSE_PASTA, "AVISO: pasta \"" + chave + "\" nao preenchida na configuracao - ignorada.");
            LogMemo(Carimbo() + " - Aviso: pasta \"" + chave + "\" nao preenchida na configuracao - ignorada.");
            LogMemo("");
            return;
        }
        log->INFO(CLASSE_PASTA, "PROCESSANDO :" + pasta);

        struct stat st {};
        if (::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            log->ERRO(CLASSE_PASTA, "PASTA: " + pasta + " (campo \"" + chave + "\") - NÃO EXISTE.");
            LogMemo(Carimbo() + " - Aviso: a pasta do campo \"" + chave + "\" não existe: " + pasta);
            LogMemo("");
            return;
        }

        log->INFO(CLASSE_PASTA, "PASTA: " + pasta);
        LogMemo(Carimbo() + " - Iniciando leitura: " + pasta);

        FPastaEnviados = 0;
        FPastaJaEnviados = 0;
        FPastaFalhas = 0;
        FPastaInvalidos = 0;

        ListFilesFolder(*this, pasta, tipo, MascaraDoTipo(tipo));

        FTotEnviados += FPastaEnviados;
        FTotJaEnviados += FPastaJaEnviados;
        FTotFalhas += FPastaFalhas;
        FTotInvalidos += FPastaInvalidos;

        const std::string E = Decimal(FPastaEnviados), J = Decimal(FPastaJaEnviados),
                          I = Decimal(FPastaInvalidos), F = Decimal(FPastaFalhas);
        const std::string S = E + " enviado(s), " + J + " ja enviado(s) antes, " + I + " invalido(s), " + F +
                              " com falha";
        if (FPastaFalhas > 0 || FPastaInvalidos > 0)
            log->ERRO(CLASSE_PASTA, "LEITURA CONCLUIDA COM PENDENCIAS: " + pasta + " - " + S + ".");
        else
            log->INFO(CLASSE_PASTA, "LEITURA CONCLUIDA: " + pasta + " - " + S + ".");

        LogMemo(Carimbo() + " - Leitura concluída: " + pasta);
        LogMemo(E + " Novos enviados, " + J + " já enviados antes - " + I + " inválidos, " + F + " com falhas");
        LogMemo("");
    } catch (const EErro& e) {
        falha(e.TextoCompleto());
    } catch (const std::exception& e) {
        falha(e.what());
    }
}
