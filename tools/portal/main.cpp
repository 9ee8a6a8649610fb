// vendrill-portal: a small portal that accepts what the agent sends, on 127.0.0.1 only.
// It checks one key, keeps every received file under a folder per route, appends every
// batch as one JSON line, and lists what arrived at "/".
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "platform/Arquivos.h"
#include "platform/Relogio.h"
#include "portal/uFileUploadXML.h"
#include "settings/TiposDocumento.h"
#ifdef VENDRILL_PORTAL_TLS
#include "ServidorTls.h"
#endif

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The number of file routes comes from TIPOS_DOCUMENTO, but the 3 for batches is plain text and
// has to be changed together with Rotas().
const std::string AJUDA = std::string(
    "Uso: vendrill-portal --key CHAVE [--port PORTA] [--dir PASTA] [--calar-apos N] [--atraso MS]\n"
    "                     [--tls-certificado ARQ --tls-chave ARQ [--tls-versao 11|12|13]]\n"
    "\n"
    "Portal de referencia em 127.0.0.1 para a demonstracao e para testes manuais.\n"
    "\n"
    "  --key CHAVE   a unica chave de contador aceita (obrigatoria); qualquer outra\n"
    "                recebe 403 com {\"msg\":...}\n"
    "  --port PORTA  porta em 127.0.0.1 (padrao 8080; 0 escolhe uma livre e a mostra)\n"
    "  --dir PASTA   onde guardar o que chega (padrao ./portal-recebido):\n"
    "                  PASTA/<rota>/NNNNNN-<nome>   cada arquivo XML recebido\n"
    "                  PASTA/lotes/<rota>.jsonl     cada lote, uma linha JSON\n"
    "                  PASTA/recebidos.jsonl        o indice que a pagina \"/\" mostra\n"
    "  --calar-apos N  depois de aceitar N envios, segura cada pedido seguinte sem\n"
    "                responder (um portal que parou no meio), ate ser encerrado\n"
    "  --atraso MS   espera MS milissegundos antes de guardar e responder cada envio\n"
    "                (um portal distante ou ocupado); os pedidos seguem em paralelo\n"
    "  --tls-certificado ARQ, --tls-chave ARQ  atende em HTTPS com esse certificado\n"
    "                (PEM, seguido dos intermediarios) e sua chave privada; depois de cada\n"
    "                handshake grava PASTA/tls.json: {\"completos\":N,\"retomados\":M}\n"
    "  --tls-versao V  so TLS 1.1 (11), so TLS 1.2 (12) ou so TLS 1.3 (13); sem ela, 1.2 ou 1.3\n"
    "  --atualizacoes DIR  serve o canal de atualizacao do agente: GET /atualizacoes/<nome>\n"
    "                entrega DIR/<nome> (o manifesto vendrill.manifesto e os instaladores);\n"
    "                cada pedido vira uma linha de PASTA/atualizacoes.log\n"
    "  --atraso-atualizacoes MS  espera MS milissegundos antes de responder cada pedido\n"
    "                do canal (um canal lento)\n"
    "  --help        esta ajuda\n"
    "\n"
    "Rotas: POST api/docs/.../upload (") + std::to_string(TIPOS_DOCUMENTO.size()) +
    " de arquivos, 3 de lotes); GET / lista o que chegou.\n";

// One upload route, written without its leading slash. `lote` chooses the handler: TPortal::Lote
// for a JSON batch, TPortal::Arquivo for a form with a file. `documento` is the label the page
// shows.
struct TRota {
    std::string rota;
    std::string documento;
    bool lote;
};

// The single list of routes: main registers a POST handler for each entry, and TPortal's
// constructor goes through it to find the batch files to mend.
std::vector<TRota> Rotas() {
    std::vector<TRota> r;
    for (const TTipoDocumento& t : TIPOS_DOCUMENTO) r.push_back({t.rota, t.nome, false});
    r.push_back({ROTA_STATUS_ERP, "Lote: situacao no ERP", true});
    r.push_back({ROTA_NFSE_ERP, "Lote: NFS-e do ERP", true});
    r.push_back({ROTA_DESCARTES_ERP, "Lote: descartes do ERP", true});
    return r;
}

// "api/docs/eventos/cte/upload" -> "eventos-cte"
std::string PastaDaRota(const std::string& rota) {
    // The route must start with "api/docs/" and end with "/upload", because both ends are cut by
    // length alone. In the example, 9 characters go from the front, leaving "eventos/cte/upload",
    // then 7 from the back, leaving "eventos/cte"; the slash left inside becomes a dash, so each
    // route has one flat folder.
    std::string s = rota.substr(std::strlen("api/docs/"));
    s.resize(s.size() - std::strlen("/upload"));
    for (char& c : s)
        if (c == '/') c = '-';
    return s;
}

// A stored file is named by a counter and a tame copy of the last piece of the name the
// agent sent: nothing received ever becomes a path component.
std::string NomeSeguro(const std::string& recebido) {
    // Both separators count, whatever system the agent runs on: "C:\notas\nf 1.xml" is cut to "nf
    // 1.xml" and stored as "nf_1.xml".
    const size_t barra = recebido.find_last_of("/\\");
    std::string base = barra == std::string::npos ? recebido : recebido.substr(barra + 1);
    std::string s;
    for (unsigned char c : base) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        // Works byte by byte, so a two-byte UTF-8 letter turns into two underscores. The cut at
        // 100 bytes may take the extension with it.
        s += ok ? static_cast<char>(c) : '_';
        if (s.size() >= 100) break;
    }
    // A name ending in a separator leaves nothing to copy, and the two dot names mean folders, so
    // they get a fixed name. The counter in front still tells such files apart.
    if (s.empty() || s == "." || s == "..") s = "arquivo.xml";
    return s;
}

// Quotes are escaped as well, so the result also fits inside a quoted attribute. Line breaks
// become character references because an HTML parser would otherwise turn a raw CR into LF.
std::string Html(const std::string& t) {
    std::string s;
    for (char c : t) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            case '\'': s += "&#39;"; break;
            case '\r': s += "&#13;"; break;
            case '\n': s += "&#10;"; break;
            default: s += c;
        }
    }
    return s;
}

std::string Hora() { return FormatarMomento(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S"); }

// A form parser's reading of a quoted value: \" and \\ stand for the character.
std::string SemQuotedPair(const std::string& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        // Steps over the backslash so that only the character after it is copied: a\"b.xml becomes
        // a"b.xml. A backslash before any other character, or at the very end, is kept as it is.
        if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) ++i;
        s += v[i];
    }
    return s;
}

// Goes through the whole common length instead of stopping at the first difference, so the time
// taken does not tell how many leading characters match. Unequal lengths start diff at 1, and as
// bits are only ever added, "abc" against "abcd" stays different even though the loop finds
// nothing.
bool MesmaChave(const std::string& a, const std::string& b) {
    unsigned diff = a.size() != b.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Gives compact JSON without line breaks, which the .jsonl files rely on: a line break inside a
// string comes out escaped. Bytes that are not valid UTF-8, as in a Latin-1 file name, are
// replaced; the library's default would throw on them.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// One record per line, in one write: a portal killed in the middle of a record leaves at most
// that record torn.
void AnexaLinha(const fs::path& arquivo, const std::string& linha) {
    // The exception keeps Arquivo and Lote from reaching their 200, so the agent is not told that
    // a record was kept when the append failed.
    if (!AnexaArquivo(arquivo.string(), linha + "\n")) throw std::runtime_error("nao gravou " + arquivo.string());
}

// A record torn by an earlier run that was killed gets its line ended, so that the next
// record stands on a line of its own instead of being glued to it.
void TerminaLinhaRasgada(const fs::path& arquivo) {
    // Starts as a line end so that a failed read counts as a whole line and nothing is appended.
    char ultimo = '\n';
    {
        std::ifstream f(arquivo, std::ios::binary | std::ios::ate);
        // Opened at its end, the file gives its size through tellg. A missing or empty file has no
        // line to finish.
        if (!f || f.tellg() <= 0) return;
        f.seekg(-1, std::ios::end);
        f.get(ultimo);
    }
    // The empty record adds just the line break. The block above has closed the reading stream by
    // now.
    if (ultimo != '\n') AnexaLinha(arquivo, "");
}

// Keeps the received uploads on disk and an index of them in memory. The index is loaded from
// recebidos.jsonl at the start and then grows together with that file. Handlers run on several
// server threads: an upload is checked without the lock, waits its delay, then takes m_ for
// everything that counts, stores or records it.
class TPortal {
public:
    TPortal(std::string chave, fs::path pasta, long calarApos, long atrasoMs)
        : chave_(std::move(chave)), pasta_(std::move(pasta)), calarApos_(calarApos), atrasoMs_(atrasoMs) {
        fs::create_directories(pasta_ / "lotes");
        // Mending comes before loading and before any append: a half-written record becomes a line
        // of its own, which the loop below can skip.
        TerminaLinhaRasgada(pasta_ / "recebidos.jsonl");
        for (const TRota& r : Rotas())
            if (r.lote) TerminaLinhaRasgada(pasta_ / "lotes" / (PastaDaRota(r.rota) + ".jsonl"));
        std::ifstream f(pasta_ / "recebidos.jsonl");
        std::string linha;
        while (std::getline(f, linha)) {
            // With exceptions turned off, a torn line parses to a discarded value, which is not an
            // object, so it is left out of the index and the portal still starts.
            json j = json::parse(linha, nullptr, false);
            if (j.is_object()) indice_.push_back(j);
        }
        // Numbering goes on from the records of earlier runs: with 12 loaded, the next upload is
        // 13.
        contador_ = indice_.size();
    }

    // Stores one file from a multipart form. The key is checked before the file field, so a wrong
    // key gets 403 even when the file is missing too. Refusals return before the delay and the
    // lock, so they do not wait, take no number and do not count towards --calar-apos.
    void Arquivo(const TRota& r, const httplib::Request& req, httplib::Response& res) {
        if (!req.has_file(CAMPO_FORM_CHAVE) || !MesmaChave(req.get_file_value(CAMPO_FORM_CHAVE).content, chave_))
            return Responde(res, 403, "chave invalida");
        if (!req.has_file(CAMPO_FORM_ARQUIVO)) return Responde(res, 422, "arquivo ausente");
        auto f = req.get_file_value(CAMPO_FORM_ARQUIVO);
        // Has to come before NomeSeguro, which takes a backslash for a separator: a\"b.xml becomes
        // a"b.xml and is stored as a_b.xml, where the raw form would lose its "a". The index keeps
        // this unescaped name.
        std::string nome = SemQuotedPair(f.filename);
        Atrasa();
        std::lock_guard<std::mutex> l(m_);
        // Stands before anything is counted or written, so a request held here leaves no trace on
        // disk.
        CalaSePreciso();
        char num[16];
        // Pads to six digits so that names sort by arrival: 42 gives "000042". Files and batches
        // share the counter, so a file, a batch and a file leave 000001 and 000003 in the folders.
        std::snprintf(num, sizeof num, "%06zu", ++contador_);
        fs::path rel = fs::path(PastaDaRota(r.rota)) / (std::string(num) + "-" + NomeSeguro(nome));
        fs::create_directories(pasta_ / rel.parent_path());
        // The temporary stream closes at the end of this statement, so the file is written out
        // before its record enters the index.
        std::ofstream(pasta_ / rel, std::ios::binary) << f.content;
        Registra({{"tipo", "arquivo"}, {"rota", r.rota}, {"documento", r.documento}, {"nome", nome},
                  {"guardado", rel.string()}, {"bytes", f.content.size()}, {"hora", Hora()}});
        Responde(res, 200, "100");
    }

    // Stores one JSON batch. The order of the tests decides the answer: 400 for a body that is not
    // an object, 403 for a missing, non-text or wrong key, 422 when "rows" is not an array. An
    // empty array is accepted and recorded with 0 lines.
    void Lote(const TRota& r, const httplib::Request& req, httplib::Response& res) {
        json j = json::parse(req.body, nullptr, false);
        if (!j.is_object()) return Responde(res, 400, "corpo nao e um objeto JSON");
        if (!j.contains("key") || !j["key"].is_string() || !MesmaChave(j["key"].get<std::string>(), chave_))
            return Responde(res, 403, "chave invalida");
        if (!j.contains("rows") || !j["rows"].is_array()) return Responde(res, 422, "rows ausente");
        Atrasa();
        std::lock_guard<std::mutex> l(m_);
        CalaSePreciso();
        ++contador_;
        // The body as it came, one line per batch; the key is not kept.
        json sem = {{"rows", j["rows"]}};
        // The rows go to the route's own file first, then a summary with their number goes to the
        // shared index.
        AnexaLinha(pasta_ / "lotes" / (PastaDaRota(r.rota) + ".jsonl"), Dump(sem));
        Registra({{"tipo", "lote"}, {"rota", r.rota}, {"documento", r.documento}, {"linhas", j["rows"].size()},
                  {"bytes", req.body.size()}, {"hora", Hora()}});
        Responde(res, 200, "100");
    }

    std::string Pagina() {
        std::lock_guard<std::mutex> l(m_);
        std::string s =
            "<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>Portal de referencia</title>"
            "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
            "td,th{border:1px solid #999;padding:4px 8px;text-align:left}</style></head><body>"
            "<h1>Recebidos</h1><p>" + std::to_string(indice_.size()) + " envio(s).</p>"
            "<table><tr><th>Hora</th><th>Tipo</th><th>Arquivo</th><th>Tamanho (bytes)</th><th>Linhas</th></tr>";
        // Walks backwards to show the newest upload first. The defaults given to value() fill in
        // for members a record lacks, as one loaded from an earlier run might.
        for (auto it = indice_.rbegin(); it != indice_.rend(); ++it) {
            const json& e = *it;
            bool lote = e.value("tipo", "") == "lote";
            s += "<tr><td>" + Html(e.value("hora", "")) + "</td><td>" + Html(e.value("documento", "")) + "</td><td>" +
                 Html(lote ? std::string() : e.value("nome", "")) + "</td><td>" +
                 std::to_string(e.value("bytes", 0)) + "</td><td>" +
                 (lote ? std::to_string(e.value("linhas", 0)) : std::string()) + "</td></tr>";
        }
        return s + "</table></body></html>";
    }

    // The whole index as a JSON array in order of arrival, the reverse of the page.
    std::string IndiceJson() {
        std::lock_guard<std::mutex> l(m_);
        return Dump(json(indice_));
    }

    // Static so that the server's error handler, which has no portal at hand, can answer in the
    // same {"msg":...} form.
    static void Responde(httplib::Response& res, int status, const std::string& msg) {
        res.status = status;
        res.set_content(Dump({{"msg", msg}}), "application/json");
    }

private:
    // A portal that stopped answering mid-way: the request was sent and read, and nothing
    // comes back. Holding the lock keeps every later request waiting too.
    void CalaSePreciso() {
        // With N = 2 the first two uploads see 0 and 1 and pass; the third sees 2 and never
        // returns. N = 0 holds the very first one. The page and the JSON list need the same lock,
        // so they hang too.
        if (calarApos_ >= 0 && aceitos_ >= calarApos_)
            for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
        ++aceitos_;
    }

    // Outside the lock: requests on other connections wait their own time side by side.
    void Atrasa() const {
        if (atrasoMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(atrasoMs_));
    }

    // The caller must already hold m_: std::mutex is not recursive, so locking again here would
    // not work.
    void Registra(const json& e) {
        indice_.push_back(e);
        AnexaLinha(pasta_ / "recebidos.jsonl", Dump(e));
    }

    std::string chave_;
    fs::path pasta_;
    // Guards the index, both counters and the writes to the files under pasta_.
    std::mutex m_;
    std::vector<json> indice_;
    // Number of the last upload, carried on across runs, unlike aceitos_, which starts at 0 in
    // each.
    size_t contador_ = 0;
    // Negative means never fall silent.
    long calarApos_;
    long atrasoMs_;
    long aceitos_ = 0;
};

}  // namespace

// Reads the options, builds the portal, then a plain or TLS server around it, binds to loopback
// and serves until stopped. Exit code 2 means a bad option or an unusable TLS setup, 1 a failure
// to listen.
int main(int argc, char** argv) {
    std::string chave, pasta = "portal-recebido";
    int porta = 8080;
    long calarApos = -1, atrasoMs = 0;
    std::string certificadoTls, chaveTls, canal;
    long versaoTls = 0, atrasoCanalMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value, so the outer loop does not read it as an option. Whatever comes
        // next is taken, even when it starts with dashes.
        auto valor = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << a << " precisa de um valor\n" << AJUDA;
                std::exit(2);
            }
            return argv[++i];
        };
        // A whole decimal number in [minimo, maximo], or the program ends saying which.
        auto numero = [&](long minimo, long maximo, const char* rotulo) -> long {
            const std::string v = valor();
            char* fim = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an old error
            // would spoil the test below.
            errno = 0;
            const long n = std::strtol(v.c_str(), &fim, 10);
            // An empty value needs its own test, because strtol reads it as 0 with nothing left
            // over. A non-zero *fim means trailing characters, as in "80x".
            if (v.empty() || *fim || errno || n < minimo || n > maximo) {
                std::cerr << rotulo << ": " << v << "\n";
                std::exit(2);
            }
            return n;
        };
        if (a == "--help" || a == "-h") {
            std::cout << AJUDA;
            return 0;
        } else if (a == "--key") {
            chave = valor();
        } else if (a == "--port") {
            porta = static_cast<int>(numero(0, 65535, "porta invalida"));
        } else if (a == "--dir") {
            pasta = valor();
        } else if (a == "--calar-apos") {
            calarApos = numero(0, LONG_MAX, "numero invalido");
        } else if (a == "--atraso") {
            atrasoMs = numero(0, 600000, "atraso invalido");
        } else if (a == "--tls-certificado") {
            certificadoTls = valor();
        } else if (a == "--tls-chave") {
            chaveTls = valor();
        } else if (a == "--tls-versao") {
            versaoTls = numero(11, 13, "versao TLS invalida");
        } else if (a == "--atualizacoes") {
            canal = valor();
        } else if (a == "--atraso-atualizacoes") {
            atrasoCanalMs = numero(0, 600000, "atraso invalido");
        } else {
            std::cerr << "opcao desconhecida: " << a << "\n" << AJUDA;
            return 2;
        }
    }
    // Also refuses an explicit empty value, which would otherwise match requests that send an
    // empty key.
    if (chave.empty()) {
        std::cerr << "--key e obrigatoria\n" << AJUDA;
        return 2;
    }

    // True when exactly one of the two was given.
    if (certificadoTls.empty() != chaveTls.empty()) {
        std::cerr << "--tls-certificado e --tls-chave vao juntas\n" << AJUDA;
        return 2;
    }
    const bool tls = !certificadoTls.empty();
    // Built before the server for two reasons: its constructor creates the folder where tls.json
    // and atualizacoes.log go, and the handlers keep a reference to it, so it must be destroyed
    // after the server.
    TPortal portal(chave, pasta, calarApos, atrasoMs);
    std::unique_ptr<httplib::Server> servidor;
    if (tls) {
#ifdef VENDRILL_PORTAL_TLS
        const TOpcoesTls o{certificadoTls, chaveTls, static_cast<int>(versaoTls)};
        const std::string contagem = (fs::absolute(pasta) / "tls.json").string();
        // The setup function runs inside the SSLServer constructor. When it returns false the
        // server has no context, which is what is_valid reports below.
        servidor = std::make_unique<httplib::SSLServer>([o, contagem](SSL_CTX& ctx) {
            if (!PreparaContextoTls(ctx, o)) return false;
            GravaContagemTls(ctx, contagem);
            return true;
        });
        if (!servidor->is_valid()) {
            std::cerr << "certificado ou chave TLS invalidos: " << certificadoTls << "\n";
            return 2;
        }
#else
        std::cerr << "HTTPS nao disponivel nesta compilacao\n";
        return 2;
#endif
    } else {
        servidor = std::make_unique<httplib::Server>();
    }
    httplib::Server& svr = *servidor;
    // Connections kept alive as a web server in front of a portal keeps them. The answer
    // goes out in two writes (head, then body): without TCP_NODELAY, Nagle's rule would hold
    // the body of every answer on a kept connection until the client's delayed ACK.
    svr.set_tcp_nodelay(true);
    // A kept connection is closed after 1000 requests, and the client then has to open another.
    svr.set_keep_alive_max_count(1000);
    for (const TRota& r : Rotas()) {
        // The route is copied into the handler because the list it comes from is gone once the
        // loop ends; the portal is held by reference.
        svr.Post("/" + r.rota, [&portal, r](const httplib::Request& req, httplib::Response& res) {
            if (r.lote) portal.Lote(r, req, res);
            else portal.Arquivo(r, req, res);
        });
    }
    svr.Get("/", [&portal](const httplib::Request&, httplib::Response& res) {
        res.set_content(portal.Pagina(), "text/html; charset=utf-8");
    });
    svr.Get("/recebidos.json", [&portal](const httplib::Request&, httplib::Response& res) {
        res.set_content(portal.IndiceJson(), "application/json");
    });
    if (!canal.empty()) {
        // Plain names only: nothing outside DIR is ever served.
        const std::string registro = (fs::absolute(pasta) / "atualizacoes.log").string();
        fs::create_directories(fs::absolute(pasta));
        // The pattern must match the whole path. It has no slash, and the first character cannot
        // be a dot, so ".." does not reach this handler.
        svr.Get(R"(/atualizacoes/([A-Za-z0-9_][A-Za-z0-9._-]*))",
                [canal, registro, atrasoCanalMs](const httplib::Request& req, httplib::Response& res) {
                    {
                        // Logged before the delay and before the file is looked for, so requests
                        // for names missing from DIR are listed too. The temporary stream closes
                        // at once, and a watcher sees the line while the answer is still waiting.
                        std::ofstream(registro, std::ios::app) << req.matches[1].str() << "\n";
                    }
                    if (atrasoCanalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(atrasoCanalMs));
                    // Opened anew for each request, so a file replaced in DIR is served without a
                    // restart.
                    std::ifstream f(fs::path(canal) / req.matches[1].str(), std::ios::binary);
                    if (!f) {
                        res.status = 404;
                        res.set_content("nao ha " + req.matches[1].str() + "\n", "text/plain");
                        return;
                    }
                    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                    res.set_content(bytes, "application/octet-stream");
                });
    }
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The server also calls this for the 400, 403 and 422 answers; the test for 404 leaves
        // their messages alone.
        if (res.status == 404) TPortal::Responde(res, 404, "rota desconhecida");
    });

    if (porta == 0) {
        // Returns the port the system chose, or a negative number on failure, which the test below
        // catches together with the -1 of a failed fixed port.
        porta = svr.bind_to_any_port("127.0.0.1");
    } else if (!svr.bind_to_port("127.0.0.1", porta)) {
        porta = -1;
    }
    if (porta <= 0) {
        std::cerr << "nao foi possivel escutar em 127.0.0.1: " << std::strerror(errno) << "\n";
        return 1;
    }
    // Printed once the socket is bound, and flushed by endl, so a program that started the portal
    // with --port 0 can read the real port from this line.
    std::cout << "vendrill-portal em " << (tls ? "https" : "http") << "://127.0.0.1:" << porta << "/ guardando em " << fs::absolute(pasta).string()
              << std::endl;
    return svr.listen_after_bind() ? 0 : 1;
}
