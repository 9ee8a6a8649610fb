/*
 * Gives a test its own application folder and puts process-wide state (executable path, clock,
 * disk type, regional formats, log, database settings) back to a known start. The constructor
 * makes the folder first, because the paths are built from it, and the destructor removes it after
 * the resets. Since that state is shared by the whole process, only one environment should live at
 * a time. File, text and date helpers and a thread-safe recording window complete the support.
 */
#include "support/Ambiente.h"
#include <cstdlib>
#include <ctime>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "erp/EstadoErp.h"
#include "log/Diretory.h"
#include "log/Log.h"
#include "platform/Disco.h"
#include "platform/Interrupcao.h"
#include "platform/Regional.h"
#include "platform/Relogio.h"
#include "platform/Sistema.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

std::string TempDirNovo(const std::string& prefixo) {
    static std::mt19937_64 gerador{std::random_device{}() ^ static_cast<uint64_t>(std::time(nullptr))};
    static const char letras[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int tentativa = 0; tentativa < 100; ++tentativa) {
        std::string nome = prefixo;
        // sizeof counts the terminating NUL, so 37 - 1 = 36 and the index stays within 0 to 35.
        for (int i = 0; i < 8; ++i) nome += letras[gerador() % (sizeof letras - 1)];
        const fs::path p = fs::temp_directory_path() / nome;
        std::error_code ec;
        // create_directory gives false when the name already exists, so a returned folder was made
        // by this very call; other errors also lead to a new name, up to 100 tries.
        if (fs::create_directory(p, ec)) return TextoDoCaminho(p);
    }
    throw std::runtime_error("nao foi possivel criar uma pasta temporaria");
}

TMomento MomentoLocal(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
    tm.tm_year = ano - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    // A negative value makes mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

int Contar(const std::string& s, const std::string& trecho) {
    int n = 0;
    // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t p = s.find(trecho); p != std::string::npos; p = s.find(trecho, p + 1)) ++n;
    return n;
}

std::string DocumentoTeste(const std::string& id) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
           "<id>" + id + "</id></nfeProc>";
}

std::string LerArquivo(const std::string& caminho) {
    // A file that does not open gives "" instead of an error, which LogDoDia relies on. Binary
    // mode keeps line endings as they are on disk.
    std::ifstream f(CaminhoFs(caminho), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void GravarArquivo(const std::string& caminho, const std::string& conteudo) {
    // An ofstream does not create missing folders, so they are made before the file is opened.
    fs::create_directories(CaminhoFs(caminho).parent_path());
    std::ofstream f(CaminhoFs(caminho), std::ios::binary | std::ios::trunc);
    f << conteudo;
}

TAmbienteTeste::TAmbienteTeste() {
    dir = TempDirNovo();
#ifdef _WIN32
    exe = dir + "/vendrill.exe";
#else
    exe = dir + "/vendrill";
#endif
    ini = dir + "/vendrill.ini";
    DefineVariavel("XDG_CONFIG_HOME", dir + "/.config-usuario");
    DefinirCaminhoExecutavel(exe);
    DefinirRelogio({});
    DefinirTipoDisco({});
    // A Brazilian user's formats, whatever the locale of the machine (or of Wine) the tests
    // run on; the tests of the system's own formats ask for them.
    DefinirFormatoRegional(TFormatoRegional{});
    TDiretory::ResetParaTestes();
    TLog::ResetParaTestes();
    LimpaInterrupcao();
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
    // The name follows Agora(), so a test that replaces the clock also changes which file is read:
    // 1 March 2024 gives LOG/20240301.txt.
    return LerArquivo(dir + "/LOG/" + FormatarMomento(Agora(), "%Y%m%d") + ".txt");
}

void TAmbienteTeste::Config(const std::string& secao, const std::string& chave,
                            const std::string& valor) const {
    GravarPerfil(ini, secao, chave, valor);
}

void TAmbienteTeste::UsaBancoLocalSQLite() const {
    Config("BANCO", "DRIVERID", "SQLite");
    Config("BANCO", "DATABASE", "local.db");
    // Must follow the two writes, since it loads the keys they put in the settings file.
    LerBancoLocal();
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
    // Called after the lock is released: m_ is not recursive, so code that reached this object
    // again from here would otherwise deadlock.
    LiberaVarredura();
}
std::vector<std::string> TJanelaGravadora::Linhas() const {
    std::lock_guard<std::mutex> g(m_);
    // Returns a copy taken under the lock, so the caller can walk it while another thread adds
    // lines.
    return linhas_;
}
