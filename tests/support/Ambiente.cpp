#include "support/Ambiente.h"
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "erp/EstadoErp.h"
#include "log/Diretory.h"
#include "log/Log.h"
#include "platform/Disco.h"
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "platform/Sistema.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"

namespace fs = std::filesystem;

std::string TempDirNovo(const std::string& prefixo) {
    std::string modelo = (fs::temp_directory_path() / (prefixo + "XXXXXX")).string();
    if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    return modelo;
}

void RemoverArvore(const std::string& caminho) {
    std::error_code ec;
    // Make everything writable again first: tests take permissions away.
    for (auto it = fs::recursive_directory_iterator(caminho, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (!it->is_symlink(e2)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e2);
    }
    fs::remove_all(caminho, ec);
}

TMomento MomentoLocal(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    std::tm tm{};
    tm.tm_year = ano - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int Contar(const std::string& s, const std::string& trecho) {
    int n = 0;
    for (size_t p = s.find(trecho); p != std::string::npos; p = s.find(trecho, p + 1)) ++n;
    return n;
}

std::string DocumentoTeste(const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
           "<id>" + id + "</id></nfeProc>";
}

std::string LerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void GravarArquivo(const std::string& caminho, const std::string& conteudo) {
    fs::create_directories(fs::path(caminho).parent_path());
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f << conteudo;
}

TAmbienteTeste::TAmbienteTeste() {
    dir = TempDirNovo();
    exe = dir + "/vendrill";
    ini = dir + "/vendrill.ini";
    setenv("XDG_CONFIG_HOME", (dir + "/.config-usuario").c_str(), 1);
    DefinirCaminhoExecutavel(exe);
    DefinirRelogio({});
    DefinirTipoDisco({});
    RedefinirFormatoRegional();
    TDiretory::ResetParaTestes();
    TLog::ResetParaTestes();
    SetUrlPortal("");
    SetChavePortal("");
    BancoLocal = {};
    BancoERP = {};
    EmExecucao = 0;
    RedefinirEstadoErp();
}

TAmbienteTeste::~TAmbienteTeste() {
    DefinirRelogio({});
    DefinirTipoDisco({});
    TLog::ResetParaTestes();
    TDiretory::ResetParaTestes();
    DefinirCaminhoExecutavel("");
    RemoverArvore(dir);
}

std::string TAmbienteTeste::LogDoDia() const {
    return LerArquivo(dir + "/LOG/" + FormatarMomento(Agora(), "%Y%m%d") + ".txt");
}

void TAmbienteTeste::Config(const std::string& secao, const std::string& chave,
                            const std::string& valor) const {
    GravarPerfil(ini, secao, chave, valor);
}

void TAmbienteTeste::UsaBancoLocalSQLite() const {
    Config("BANCO", "DRIVERID", "SQLite");
    Config("BANCO", "DATABASE", "local.db");
    LerBancoLocal();
}

TSemEscrita::TSemEscrita(const std::string& pasta) : pasta_(pasta) {
    if (::geteuid() == 0) {
        ::chmod(pasta_.c_str(), 0755);
        for (auto& e : fs::directory_iterator(pasta_))
            if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);
        ::setfsuid(65534);
    } else {
        ::chmod(pasta_.c_str(), 0555);
    }
}

TSemEscrita::~TSemEscrita() {
    if (::geteuid() == 0) ::setfsuid(0);
    ::chmod(pasta_.c_str(), 0700);
}

void TJanelaGravadora::PassoInicial() {
    std::lock_guard<std::mutex> g(m_);
    ++passosIniciais;
}
void TJanelaGravadora::LinhaLog(const std::string& linha) {
    std::lock_guard<std::mutex> g(m_);
    linhas_.push_back(linha);
}
void TJanelaGravadora::FimVarredura() {
    {
        std::lock_guard<std::mutex> g(m_);
        ++fins;
    }
    LiberaVarredura();
}
std::vector<std::string> TJanelaGravadora::Linhas() const {
    std::lock_guard<std::mutex> g(m_);
    return linhas_;
}
