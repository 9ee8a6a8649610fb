/*
 * Runs an HTTP server on a thread of its own and plays the test's script to it. Inicia sets the
 * server up, binds the port and starts the thread; the server's workers then run Impl::Atende,
 * which copies the request, splits a multipart body, stores the record and picks the answer, while
 * the test thread reads records and sets answers through TPortalTeste. Both sides share Impl: its
 * mutex guards the records, queue, function, default answer and stop flag, and its condition
 * variable signals both a new request and the stop.
 */
#include "support/PortalTeste.h"
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include "platform/Texto.h"
#include "settings/Configuracao.h"
#include "support/SistemaTeste.h"
#ifdef VENDRILL_PORTAL_TLS
#include "ServidorTls.h"
#endif

namespace {

// The server would take a multipart body apart itself and keep no raw bytes; the request
// reaches the handler with its content type under this name instead, and the body whole.
const char* const TIPO_GUARDADO = "X-Portal-Teste-Content-Type";

// Content-Disposition parameters: name=value or name="value", where a backslash before a
// quote or a backslash stands for that character (a quoted-pair, as form parsers read it).
void LeDisposicao(const std::string& valor, TParteTeste& p) {
    // Starting at the first ';' skips the disposition type: in `form-data; name="a"` the first key
    // read is "name".
    size_t i = valor.find(';');
    while (i != std::string::npos && i < valor.size()) {
        ++i;
        while (i < valor.size() && (valor[i] == ' ' || valor[i] == '\t')) ++i;
        // A trailing piece without '=' ends the reading; the parameters found before it stay in p.
        size_t igual = valor.find('=', i);
        if (igual == std::string::npos) break;
        std::string chave = Aparado(valor.substr(i, igual - i));
        std::string v;
        size_t j = igual + 1;
        if (j < valor.size() && valor[j] == '"') {
            size_t k = j + 1;
            for (; k < valor.size() && valor[k] != '"'; ++k) {
                // Steps over the backslash so that only the escaped character is appended:
                // `"a\"b"` gives a"b. A backslash before another character is kept as it is.
                if (valor[k] == '\\' && k + 1 < valor.size() && (valor[k + 1] == '"' || valor[k + 1] == '\\')) ++k;
                v += valor[k];
            }
            // The next separator is sought from the closing quote on, so a ';' inside the quotes,
            // as in `filename="a;b.xml"`, stays in the value.
            i = valor.find(';', k);
        } else {
            size_t fim = valor.find(';', j);
            v = Aparado(valor.substr(j, fim == std::string::npos ? std::string::npos : fim - j));
            i = fim;
        }
        if (IguaisSemCaixa(chave, "name")) p.nome = v;
        if (IguaisSemCaixa(chave, "filename")) {
            // The flag tells an empty filename="" from a part that carries no filename.
            p.temNomeArquivo = true;
            p.nomeArquivo = v;
        }
    }
}

}  // namespace

// Tells an absent header from an empty one, which Cabecalho cannot do because it returns "" for
// both.
bool TRequisicaoTeste::TemCabecalho(const std::string& nome) const {
    for (const auto& [n, v] : cabecalhos)
        if (IguaisSemCaixa(n, nome)) return true;
    return false;
}

// When a header is repeated, the value of the first one stored is returned.
std::string TRequisicaoTeste::Cabecalho(const std::string& nome) const {
    for (const auto& [n, v] : cabecalhos)
        if (IguaisSemCaixa(n, nome)) return v;
    return "";
}

// The pointer goes into this request's own partes, so it lasts only as long as the request object.
// With repeated names the first part wins.
const TParteTeste* TRequisicaoTeste::Parte(const std::string& nome) const {
    for (const auto& p : partes)
        if (p.nome == nome) return &p;
    return nullptr;
}

TRespostaTeste TRespostaTeste::Com(int status, std::string corpo, std::string tipo) {
    TRespostaTeste r;
    r.status = status;
    r.corpo = std::move(corpo);
    r.tipo = std::move(tipo);
    return r;
}

TRespostaTeste TRespostaTeste::Fechar() {
    TRespostaTeste r;
    r.fecharSemResponder = true;
    return r;
}

// Atende holds such a request until Parar and then drops its connection, so the client gets no
// answer even at the end.
TRespostaTeste TRespostaTeste::Nunca() {
    TRespostaTeste r;
    r.atrasoMs = NUNCA;
    return r;
}

// Walks from delimiter to delimiter, with p just past the last one found. With boundary "B" and
// body "--B\r\nA: 1\r\n\r\nhi\r\n--B--\r\n", p starts at 3, the headers end at 9, the content runs
// from 13 to 15 ("hi"), and p becomes 20, where "--" closes the body. On false, partes still holds
// the parts completed before the problem.
bool SepararMultipart(const std::string& corpo, const std::string& boundary,
                      std::vector<TParteTeste>& partes) {
    partes.clear();
    if (boundary.empty()) return false;
    const std::string delim = "--" + boundary;
    size_t p = corpo.find(delim);
    if (p == std::string::npos) return false;
    // Text before the first delimiter does not stop the split, but it makes the final result
    // false.
    bool limpo = p == 0;
    p += delim.size();
    while (true) {
        // After the closing "--" exactly one line break must follow; a missing one or further text
        // gives false.
        if (corpo.compare(p, 2, "--") == 0) return limpo && corpo.compare(p + 2, std::string::npos, "\r\n") == 0;
        if (corpo.compare(p, 2, "\r\n") != 0) return false;
        p += 2;
        size_t fimCab = corpo.find("\r\n\r\n", p);
        if (fimCab == std::string::npos) return false;
        TParteTeste parte;
        size_t q = p;
        while (q < fimCab) {
            size_t eol = corpo.find("\r\n", q);
            // The last header line ends where the blank line's sequence starts, so its end is
            // fimCab itself; q then lands past it and the loop stops.
            if (eol > fimCab) eol = fimCab;
            parte.cabecalhos.push_back(corpo.substr(q, eol - q));
            q = eol + 2;
        }
        for (const auto& linha : parte.cabecalhos) {
            size_t dp = linha.find(':');
            if (dp == std::string::npos) continue;
            std::string n = linha.substr(0, dp), v = Aparado(linha.substr(dp + 1));
            if (IguaisSemCaixa(n, "Content-Disposition")) LeDisposicao(v, parte);
            if (IguaisSemCaixa(n, "Content-Type")) {
                parte.temTipo = true;
                parte.tipo = v;
            }
        }
        size_t ini = fimCab + 4;
        // The line break before a delimiter belongs to the delimiter, so it is left out of the
        // content, while line breaks within the content are kept.
        size_t fim = corpo.find("\r\n" + delim, ini);
        if (fim == std::string::npos) return false;
        parte.conteudo = corpo.substr(ini, fim - ini);
        partes.push_back(std::move(parte));
        p = fim + 2 + delim.size();
    }
}

struct TPortalTeste::Impl {
    // svr is bound to what servidor already owns, so servidor has to stay declared before it.
    explicit Impl(std::unique_ptr<httplib::Server> s) : servidor(std::move(s)), svr(*servidor) {}
    std::unique_ptr<httplib::Server> servidor;
    httplib::Server& svr;
    bool tls = false;
    std::thread fio;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    bool parado = false;
    std::vector<TRequisicaoTeste> reqs;
    std::deque<TRespostaTeste> fila;
    std::function<TRespostaTeste(const TRequisicaoTeste&)> funcao;
    TRespostaTeste padrao;
    int porta = 0;
    std::atomic<size_t> conexoes{0};

    // Runs on a worker thread of the server, possibly several at once. The request is parsed into
    // locals without the lock; only the record and the choice of answer need it.
    void Atende(const httplib::Request& req, httplib::Response& res) {
        TRequisicaoTeste r;
        r.portaCliente = req.remote_port;
        r.metodo = req.method;
        r.caminho = req.target;
        for (const auto& [n, v] : req.headers)
            r.cabecalhos.emplace_back(IguaisSemCaixa(n, TIPO_GUARDADO) ? std::string("Content-Type") : n, v);
        r.corpo = req.body;
        std::string tipo = r.Cabecalho("Content-Type");
        if (tipo.rfind("multipart/form-data", 0) == 0) {
            r.multipart = true;
            size_t b = tipo.find("boundary=");
            if (b != std::string::npos) {
                // 9 is the length of "boundary=". What follows is cut at the next ';' and loses
                // its surrounding quotes: `"abc"; x=1` becomes abc.
                r.boundary = tipo.substr(b + 9);
                size_t fim = r.boundary.find(';');
                if (fim != std::string::npos) r.boundary.resize(fim);
                if (r.boundary.size() >= 2 && r.boundary.front() == '"') r.boundary = r.boundary.substr(1, r.boundary.size() - 2);
            }
            r.multipartValido = SepararMultipart(r.corpo, r.boundary, r.partes);
        }

        TRespostaTeste resp;
        {
            std::unique_lock<std::mutex> l(m);
            // Recorded before the answer is chosen or delayed, so EsperarRequisicoes returns even
            // while this request is still being held.
            reqs.push_back(r);
            cv.notify_all();
            if (!fila.empty()) {
                resp = fila.front();
                fila.pop_front();
            } else if (funcao) {
                // The function is copied and called without the lock: it may then call the
                // portal's own methods, which take the same mutex, and ResponderCom may replace it
                // meanwhile.
                auto f = funcao;
                l.unlock();
                resp = f(r);
                l.lock();
            } else {
                resp = padrao;
            }
            if (resp.atrasoMs == TRespostaTeste::NUNCA) {
                // Waiting gives the mutex back, so other requests are recorded and answered while
                // this one is held.
                cv.wait(l, [&] { return parado; });
            } else if (resp.atrasoMs > 0) {
                // New requests notify the same variable; the condition on parado keeps them from
                // cutting the delay short. A stop does cut it, and the answer is then sent at
                // once.
                cv.wait_for(l, std::chrono::milliseconds(resp.atrasoMs), [&] { return parado; });
            }
        }
        if (resp.fecharSemResponder || resp.atrasoMs == TRespostaTeste::NUNCA) {
            // The handler is given no socket, so the connection to drop is named by its two ports.
            FechaConexaoSemResposta(porta, req.remote_port);
            res.status = 500;
            return;
        }
        res.status = resp.status;
        for (const auto& [n, v] : resp.cabecalhos) res.set_header(n.c_str(), v);
        res.set_content(resp.corpo, resp.tipo.c_str());
    }
};

namespace {

// The server hands each accepted connection to its pool as one task: counting the tasks
// counts the connections.
class TPoolContado : public httplib::ThreadPool {
public:
    // A worker stays with its connection while that is kept alive or its answer is held, so n is
    // the number of connections served at the same time.
    TPoolContado(size_t n, std::atomic<size_t>& contador) : httplib::ThreadPool(n), contador_(contador) {}
    void enqueue(std::function<void()> fn) override {
        // Counted on arrival, so a connection still waiting for a free worker is included.
        ++contador_;
        httplib::ThreadPool::enqueue(std::move(fn));
    }

private:
    std::atomic<size_t>& contador_;
};

}  // namespace

TPortalTeste::TPortalTeste(const TConexoesTeste& conexoes)
    : impl_(std::make_unique<Impl>(std::make_unique<httplib::Server>())) {
    Inicia(conexoes);
}

namespace {

// In a build without TLS support this throws, so the HTTPS constructor fails instead of serving
// plain HTTP.
std::unique_ptr<httplib::Server> ServidorTls([[maybe_unused]] const TTlsTeste& tls) {
#ifdef VENDRILL_PORTAL_TLS
    const TOpcoesTls o{tls.certificado, tls.chave, tls.versao};
    // The options are captured by value, so the callback does not depend on this function's
    // locals.
    auto s = std::make_unique<httplib::SSLServer>([o](SSL_CTX& ctx) { return PreparaContextoTls(ctx, o); });
    if (!s->is_valid()) throw std::runtime_error("portal de teste: certificado ou versao TLS invalidos: " + tls.certificado);
    return s;
#else
    throw std::runtime_error("portal de teste: HTTPS so onde o servidor tem OpenSSL (Linux)");
#endif
}

}  // namespace

TPortalTeste::TPortalTeste(const TTlsTeste& tls, const TConexoesTeste& conexoes)
    : impl_(std::make_unique<Impl>(ServidorTls(tls))) {
    // Set before Inicia, which reads it, and relied on by Handshakes for its cast to SSLServer.
    impl_->tls = true;
    Inicia(conexoes);
}

// A portal on plain HTTP returns zeros.
THandshakesTeste TPortalTeste::Handshakes() const {
    THandshakesTeste h;
#ifdef VENDRILL_PORTAL_TLS
    if (impl_->tls) {
        const TContagemTls c = ContagemTls(static_cast<httplib::SSLServer&>(impl_->svr).ssl_context());
        h.completos = c.completos;
        h.retomados = c.retomados;
    }
#endif
    return h;
}

// The order matters: settings and handlers first, then the bind, then the thread, and a wait until
// the server runs, so that a test can connect as soon as the constructor returns.
void TPortalTeste::Inicia(const TConexoesTeste& conexoes) {
    // The lambdas below keep this plain pointer; it stays good because the server they belong to
    // lives inside the same Impl.
    Impl* i = impl_.get();
    i->svr.set_keep_alive_timeout(conexoes.ociosaSegundos);
    i->svr.set_keep_alive_max_count(conexoes.respostasPorConexao);
    // The answer goes out in two writes (head, then body); on a connection kept alive,
    // Nagle's rule would hold the body until the client's delayed acknowledgement.
    i->svr.set_tcp_nodelay(true);
    // The server takes ownership of the pool. Eight workers allow eight connections at once, held
    // ones included.
    i->svr.new_task_queue = [i] { return new TPoolContado(8, i->conexoes); };
    i->svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The request object is the server's own, not a constant one; see TIPO_GUARDADO.
        auto& h = const_cast<httplib::Request&>(req).headers;
        auto it = h.find("Content-Type");
        if (it != h.end()) {
            // The value is copied first because erasing the entry invalidates the iterator.
            std::string v = it->second;
            h.erase(it);
            h.emplace(TIPO_GUARDADO, v);
        }
        // Unhandled lets the request go on to the handlers registered below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto h = [i](const httplib::Request& req, httplib::Response& res) { i->Atende(req, res); };
    i->svr.Get(".*", h);
    i->svr.Post(".*", h);
    i->svr.Put(".*", h);
    i->svr.Patch(".*", h);
    i->svr.Delete(".*", h);
    i->svr.Options(".*", h);
    porta_ = i->svr.bind_to_any_port("127.0.0.1");
    if (porta_ <= 0) throw std::runtime_error("portal de teste: nao foi possivel escutar em 127.0.0.1");
    // Written before the thread starts, so Atende can read it without the lock.
    i->porta = porta_;
    // listen_after_bind blocks until the server is stopped, hence the separate thread.
    i->fio = std::thread([i] { i->svr.listen_after_bind(); });
    while (!i->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#if defined(__SANITIZE_THREAD__)
    // cpp-httplib builds some tables (the request methods it accepts) in function-local
    // statics on first use. When the first two requests arrive together, one worker builds
    // them and the other finds the guard already set by an acquire load inside the library,
    // which ThreadSanitizer does not see (Debian's library is not instrumented): it reports
    // the table's reads as a race. One request answered before the tests' own gives it the
    // order through the sockets, which it does see. The request is then forgotten.
    if (!i->tls) {
        httplib::Client c("127.0.0.1", porta_);
        c.set_keep_alive(false);
        c.Get("/");
        std::lock_guard<std::mutex> l(i->m);
        i->reqs.clear();
        i->conexoes = 0;
    }
#endif
}

TPortalTeste::~TPortalTeste() { Parar(); }

// May be called again, as the destructor does after an explicit call: the thread is joined only
// once.
void TPortalTeste::Parar() {
    {
        std::lock_guard<std::mutex> l(impl_->m);
        // Held requests must be released before the join: the server thread finishes only after
        // its workers, and those would otherwise wait for ever. The flag changes under the mutex
        // so that no waiter misses the notification.
        impl_->parado = true;
        impl_->cv.notify_all();
    }
    impl_->svr.stop();
    if (impl_->fio.joinable()) impl_->fio.join();
}

std::string TPortalTeste::Url() const { return UrlCom("127.0.0.1"); }

std::string TPortalTeste::UrlCom(const std::string& host) const {
    return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(porta_) + "/";
}

void TPortalTeste::Responder(int status, const std::string& corpo, const std::string& tipo) {
    ResponderPadrao(TRespostaTeste::Com(status, corpo, tipo));
}

// Affects requests whose answer is not chosen yet; a delayed one already has its copy.
void TPortalTeste::ResponderPadrao(const TRespostaTeste& r) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->padrao = r;
}

void TPortalTeste::Enfileirar(const TRespostaTeste& r) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->fila.push_back(r);
}

void TPortalTeste::Enfileirar(int status, const std::string& corpo, const std::string& tipo) {
    Enfileirar(TRespostaTeste::Com(status, corpo, tipo));
}

void TPortalTeste::ResponderCom(std::function<TRespostaTeste(const TRequisicaoTeste&)> f) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->funcao = std::move(f);
}

// Returns a copy, so requests that arrive later do not change what the test is looking at.
std::vector<TRequisicaoTeste> TPortalTeste::Requisicoes() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->reqs;
}

size_t TPortalTeste::Quantidade() const {
    std::lock_guard<std::mutex> l(impl_->m);
    return impl_->reqs.size();
}

// n is the total since the start or the last Limpar, not a number of further requests. Returns
// false if the time runs out first.
bool TPortalTeste::EsperarRequisicoes(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> l(impl_->m);
    return impl_->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return impl_->reqs.size() >= n; });
}

size_t TPortalTeste::Conexoes() const { return impl_->conexoes.load(); }

// Forgets only what arrived: the queue, the function and the default answer stay. A connection
// already open is not counted again when it is reused.
void TPortalTeste::Limpar() {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->reqs.clear();
    impl_->conexoes = 0;
}
