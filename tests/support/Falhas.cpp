#include "support/Falhas.h"
#include <sqlite3.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <vector>
#include "platform/Sha.h"
#include "support/Ambiente.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;

#ifdef _WIN32
#define EXTENSAO_EXE ".exe"
#else
#define EXTENSAO_EXE ""
#endif

// ---------------------------------------------------------------- processes

#ifdef _WIN32
TAgenteTeste::TAgenteTeste(TAmbienteTeste& amb) : amb_(amb) {
    const std::string origem = VENDRILL_BINARY_DIR "/src/shell/win32/vendrill.exe";
#else
TAgenteTeste::TAgenteTeste(TAmbienteTeste& amb) : amb_(amb), trava_(amb.dir + "/trava/vendrill.lock") {
    const std::string origem = VENDRILL_BINARY_DIR "/src/shell/vendrill";
#endif
    std::error_code ec;
    fs::remove(CaminhoFs(amb.exe), ec);
    fs::create_hard_link(CaminhoFs(origem), CaminhoFs(amb.exe), ec);
    if (ec) fs::copy_file(CaminhoFs(origem), CaminhoFs(amb.exe), fs::copy_options::overwrite_existing);
#ifndef _WIN32
    env = {"XDG_CONFIG_HOME=" + amb.dir + "/.config-usuario", "HOME=" + amb.dir, "PATH=/usr/bin:/bin", "LC_ALL=C"};
#endif
    // A sanitizer build of the agent reads its options (and the leak suppressions for the
    // Firebird client) from the same variables as the tests.
    for (const char* v : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* valor = std::getenv(v)) env.push_back(std::string(v) + "=" + valor);
}

std::unique_ptr<TProcessoTeste> TAgenteTeste::Inicia(const std::vector<std::string>& args,
                                                     const std::string& entrada) const {
    return std::make_unique<TProcessoTeste>(amb_.exe, args, env, entrada);
}

TAgenteTeste::TResultado TAgenteTeste::UmaVez(int ms) const {
    auto p = Inicia({"--once"});
    TResultado r;
    r.codigo = p->Esperar(ms);
    r.saida = p->saida;
    r.erros = p->erros;
    r.picoKb = p->PicoMemoriaKb();
    return r;
}

bool TProcessoTeste::EsperarSaida(const std::string& trecho, int ms) {
    auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (saida.find(trecho) == std::string::npos) {
        if (std::chrono::steady_clock::now() > fim) return false;
        Ler(20);
    }
    return true;
}

bool TProcessoTeste::Vivo() { return Esperar(0) == -1; }

// ---------------------------------------------------------------- digests

namespace {
std::string Hex(const std::array<uint8_t, 20>& d) {
    static const char H[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : d) {
        s += H[b >> 4];
        s += H[b & 15];
    }
    return s;
}
}  // namespace

std::string Sha1Texto(const std::string& bytes) {
    TSha1 md;
    md.Atualiza(bytes.data(), bytes.size());
    return Hex(md.Final());
}

std::string Sha1Arquivo(const std::string& caminho) {
    std::ifstream f(CaminhoFs(caminho), std::ios::binary);
    if (!f) throw std::runtime_error("nao abriu " + caminho);
    TSha1 md;
    std::vector<char> buf(1 << 16);
    while (f) {
        f.read(buf.data(), std::streamsize(buf.size()));
        if (f.gcount() > 0) md.Atualiza(buf.data(), size_t(f.gcount()));
    }
    return Hex(md.Final());
}

// ---------------------------------------------------------------- reference portal process

TPortalProcesso::TPortalProcesso(const std::string& chave, const std::string& pasta, int porta, int calarApos,
                                 int atrasoMs)
    : pasta_(pasta) {
    fs::create_directories(pasta);
    std::vector<std::string> args{"--key", chave, "--port", std::to_string(porta), "--dir", pasta};
    if (calarApos >= 0) args.insert(args.end(), {"--calar-apos", std::to_string(calarApos)});
    if (atrasoMs > 0) args.insert(args.end(), {"--atraso", std::to_string(atrasoMs)});
    Sobe(VENDRILL_BINARY_DIR "/tools/portal/vendrill-portal" EXTENSAO_EXE, args);
}

TPortalProcesso::TPortalProcesso(const std::string& chave, const std::string& pasta, const TTlsTeste& tls,
                                 const std::vector<std::string>& extras)
    : pasta_(pasta), tls_(true) {
    fs::create_directories(CaminhoFs(pasta));
#ifdef _WIN32
    const char* linux = std::getenv("VENDRILL_PORTAL_LINUX");
    if (!linux || !*linux) throw std::runtime_error("VENDRILL_PORTAL_LINUX nao definida (scripts/test --windows a define)");
    const std::string exe = linux, dir = CaminhoNoLinux(pasta);
#else
    const std::string exe = VENDRILL_BINARY_DIR "/tools/portal/vendrill-portal", dir = pasta;
#endif
    std::vector<std::string> args{"--key", chave, "--port", "0", "--dir", dir, "--tls-certificado", tls.certificado,
                                  "--tls-chave", tls.chave};
    if (tls.versao) args.insert(args.end(), {"--tls-versao", std::to_string(tls.versao)});
    args.insert(args.end(), extras.begin(), extras.end());
#ifdef _WIN32
    SobeNoLinux(exe, args);
#else
    Sobe(exe, args);
#endif
}

#ifdef _WIN32
void TPortalProcesso::SobeNoLinux(const std::string& exe, const std::vector<std::string>& args) {
    const std::string saida = pasta_ + "/portal.saida", pid = pasta_ + "/portal.pid";
    // sh writes its id and becomes the portal: the same process, with its output in a file.
    std::vector<std::string> sh{"-c", "echo $$ > \"$1\"; shift; exec \"$@\" > \"$0\" 2>&1", CaminhoNoLinux(saida),
                                CaminhoNoLinux(pid), exe};
    sh.insert(sh.end(), args.begin(), args.end());
    proc_ = std::make_unique<TProcessoTeste>("/bin/sh", sh, std::vector<std::string>{});
    const std::string marca = "https://127.0.0.1:";
    for (int i = 0; i < 1500; ++i) {
        const std::string s = LerArquivo(saida);
        if (s.find("/ guardando em") != std::string::npos) {
            porta_ = std::atoi(s.c_str() + s.find(marca) + marca.size());
            pidLinux_ = LerArquivo(pid);
            while (!pidLinux_.empty() && (pidLinux_.back() == '\n' || pidLinux_.back() == '\r')) pidLinux_.pop_back();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("vendrill-portal (Linux) nao subiu: " + LerArquivo(saida));
}
#endif

void TPortalProcesso::Sobe(const std::string& exe, const std::vector<std::string>& args) {
#ifdef _WIN32
    const std::vector<std::string> ambiente;  // the test's own
#else
    const std::vector<std::string> ambiente{"PATH=/usr/bin:/bin", "LC_ALL=C"};
#endif
    proc_ = std::make_unique<TProcessoTeste>(exe, args, ambiente);
    const std::string marca = tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:";
    if (!proc_->EsperarSaida("/ guardando em", 15000))
        throw std::runtime_error("vendrill-portal nao subiu: " + proc_->saida + proc_->erros);
    porta_ = std::atoi(proc_->saida.c_str() + proc_->saida.find(marca) + marca.size());
}

THandshakesTeste TPortalProcesso::Handshakes() const {
    THandshakesTeste h;
    auto j = nlohmann::json::parse(LerArquivo(pasta_ + "/tls.json"), nullptr, false);
    if (j.is_object()) {
        h.completos = j.value("completos", 0L);
        h.retomados = j.value("retomados", 0L);
    }
    return h;
}

TPortalProcesso::~TPortalProcesso() { Matar(); }

void TPortalProcesso::Matar() {
#ifdef _WIN32
    if (!pidLinux_.empty()) {
        TProcessoTeste("/bin/kill", {"-9", pidLinux_}, {}).Esperar(10000);
        pidLinux_.clear();
        return;
    }
#endif
    if (proc_) proc_->Matar();
}

size_t TPortalProcesso::Recebidos() const {
    std::ifstream f(CaminhoFs(pasta_ + "/recebidos.jsonl"));
    size_t n = 0;
    std::string l;
    while (std::getline(f, l))
        if (!l.empty()) ++n;
    return n;
}

std::multiset<std::pair<std::string, std::string>> TPortalProcesso::ArquivosRecebidos() const {
    std::multiset<std::pair<std::string, std::string>> r;
    for (const auto& d : fs::directory_iterator(CaminhoFs(pasta_))) {
        if (!d.is_directory() || d.path().filename() == "lotes") continue;
        std::string rota = TextoDoCaminho(d.path().filename());
        for (char& c : rota)
            if (c == '-') c = '/';
        rota = "api/docs/" + rota + "/upload";
        for (const auto& a : fs::directory_iterator(d.path()))
            if (a.is_regular_file()) r.insert({rota, Sha1Arquivo(TextoDoCaminho(a.path()))});
    }
    return r;
}

std::vector<std::string> TPortalProcesso::LinhasDeLote(const std::string& rota, const std::string& membro) const {
    std::string nome = rota.substr(std::strlen("api/docs/"));
    nome.resize(nome.size() - std::strlen("/upload"));
    for (char& c : nome)
        if (c == '/') c = '-';
    std::vector<std::string> r;
    std::ifstream f(CaminhoFs(pasta_ + "/lotes/" + nome + ".jsonl"));
    std::string l;
    while (std::getline(f, l)) {
        auto j = nlohmann::json::parse(l, nullptr, false);
        if (!j.is_object() || !j.contains("rows")) continue;
        for (const auto& row : j["rows"]) {
            if (!row.contains(membro)) r.push_back("<ausente>");
            else r.push_back(row[membro].is_string() ? row[membro].get<std::string>() : row[membro].dump());
        }
    }
    return r;
}

// ---------------------------------------------------------------- digests and the store

std::vector<std::string> ColunaSqlite(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        throw std::runtime_error("nao abriu " + db);
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* s = nullptr;
    std::vector<std::string> r;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::string e = sqlite3_errmsg(h);
        sqlite3_close(h);
        throw std::runtime_error("sqlite: " + e + " em " + sql);
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        r.push_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return r;
}

std::set<std::pair<std::string, std::string>> LinhasArquivos(const std::string& db) {
    std::set<std::pair<std::string, std::string>> r;
    for (const auto& l : ColunaSqlite(db, "select path || '|' || hash from arquivos")) {
        size_t b = l.find('|');
        r.insert({l.substr(0, b), l.substr(b + 1)});
    }
    return r;
}

// ---------------------------------------------------------------- secrets

std::string TodosOsLogs(const std::string& pastaApp) {
    std::string t;
    std::error_code ec;
    if (!fs::exists(CaminhoFs(pastaApp + "/LOG"), ec)) return t;
    for (const auto& e : fs::recursive_directory_iterator(CaminhoFs(pastaApp + "/LOG"), ec))
        if (e.is_regular_file()) t += "== " + TextoDoCaminho(e.path()) + "\n" + LerArquivo(TextoDoCaminho(e.path()));
    return t;
}

::testing::AssertionResult SemSegredos(const std::string& pastaApp, const std::vector<std::string>& segredos,
                                       const std::vector<std::pair<std::string, std::string>>& textos) {
    std::vector<std::pair<std::string, std::string>> onde = textos;
    std::error_code ec;
    // Everything the agent wrote in its folder but the settings file (where the passwords
    // are put by hand) and the per-user protection key.
    for (auto it = fs::recursive_directory_iterator(CaminhoFs(pastaApp), fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.filename() == ".config-usuario" || p.filename() == "xml" || p.filename() == "portal") {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code e2;
        if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
        if (p.extension() == ".ini" || p.filename() == "vendrill" || p.filename() == "vendrill.exe" ||
            fs::file_size(p, e2) > (64u << 20))
            continue;
        onde.push_back({TextoDoCaminho(p), LerArquivo(TextoDoCaminho(p))});
    }
    std::string falhas;
    for (const auto& s : segredos) {
        if (s.empty()) continue;
        for (const auto& [nome, texto] : onde)
            if (texto.find(s) != std::string::npos) falhas += "\n  segredo \"" + s + "\" em " + nome;
    }
    if (!falhas.empty()) return ::testing::AssertionFailure() << "segredo exposto:" << falhas;
    return ::testing::AssertionSuccess() << onde.size() << " lugares conferidos";
}

std::string XmlNota(const std::string& n) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" + n + "\"><ide><nNF>" + n +
           "</nNF></ide></infNFe></NFe></nfeProc>";
}
