/*
 * Accepts connections on one thread and serves each on another, relaying bytes between the client
 * and a loopback server. Atende reads the request header, works out the destination, records it
 * and connects; it then answers a CONNECT or rewrites a plain request, and Liga copies both
 * directions until they end. The waits are short steps that look at parar_, which is how the
 * destructor gets the threads to finish. The mutex guards only the list of passages, which tests
 * read while connections run.
 */
#include "support/ProxyTeste.h"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

namespace {

// The longest single wait in the polling loops, and so roughly how late a stop is noticed.
constexpr int PASSO_MS = 50;

std::string Minusculas(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "host:port" split; the port is 0 when it is not a number.
void Separa(const std::string& destino, std::string& host, int& porta) {
    // The last colon separates the port, so "[::1]:443" gives host "::1" and port 443 once the
    // brackets are removed.
    const size_t dois = destino.rfind(':');
    host = Minusculas(destino.substr(0, dois));
    if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    porta = 0;
    if (dois == std::string::npos) return;
    const std::string p = destino.substr(dois + 1);
    // The limit of five digits keeps stoi within range; other text leaves port 0, which Atende
    // refuses.
    if (!p.empty() && p.size() <= 5 && p.find_first_not_of("0123456789") == std::string::npos) porta = std::stoi(p);
}

// Compares text without resolving names; it expects the lower-case, bracket-free host that Separa
// gives.
bool Loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Copies what `de` sends to `para` until `de` ends its side (then `para` reads the end too),
// the connection fails, or the proxy stops.
void Copia(TParTcp& de, TParTcp& para, const std::atomic<bool>& parar) {
    try {
        while (!parar) {
            std::string d;
            if (!de.RecebeParte(d, PASSO_MS)) break;
            if (!d.empty()) para.Envia(d);
        }
        // Ends only this direction: a client that has finished sending can still receive its
        // answer through the other copy.
        para.EncerraEnvio();
    } catch (const std::exception&) {
    }
}

// One direction runs on a new thread and the other on the caller's. The join keeps both
// connections alive until neither copy uses them.
void Liga(TParTcp& a, TParTcp& b, const std::atomic<bool>& parar) {
    std::thread volta([&] { Copia(b, a, parar); });
    Copia(a, b, parar);
    volta.join();
}

}  // namespace

TProxyTeste::TProxyTeste() { aceita_ = std::thread([this] { Aceita(); }); }

// The accepting thread is joined first, because it adds to conexoes_; only then can the list be
// walked without a lock.
TProxyTeste::~TProxyTeste() {
    parar_ = true;
    aceita_.join();
    for (auto& t : conexoes_) t.join();
}

std::string TProxyTeste::Endereco() const { return "127.0.0.1:" + std::to_string(Porta()); }
std::string TProxyTeste::Url() const { return "http://" + Endereco(); }

std::vector<TProxyTeste::TPassagem> TProxyTeste::Passagens() const {
    std::lock_guard<std::mutex> l(m_);
    return passagens_;
}

// Refused tunnels are counted too, since Atende records a passage before it acts on it.
size_t TProxyTeste::Tuneis() const {
    std::lock_guard<std::mutex> l(m_);
    return static_cast<size_t>(std::count_if(passagens_.begin(), passagens_.end(), [](const TPassagem& p) { return p.tunel; }));
}

size_t TProxyTeste::Pedidos() const {
    std::lock_guard<std::mutex> l(m_);
    return static_cast<size_t>(std::count_if(passagens_.begin(), passagens_.end(), [](const TPassagem& p) { return !p.tunel; }));
}

void TProxyTeste::Registra(const TPassagem& p) {
    std::lock_guard<std::mutex> l(m_);
    passagens_.push_back(p);
}

void TProxyTeste::Aceita() {
    while (!parar_) {
        try {
            if (!escuta_.Pendente(PASSO_MS)) continue;
            auto c = std::make_shared<TParTcp>(escuta_.Aceita(0));
            // Moves the connection into Atende, which then owns it. Finished threads stay in the
            // list until the destructor joins them.
            conexoes_.emplace_back([this, c] { Atende(std::move(*c)); });
        } catch (const std::exception&) {
        }
    }
}

void TProxyTeste::Atende(TParTcp cliente) {
    try {
        std::string dados;
        size_t fimCabecalho = std::string::npos;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((fimCabecalho = dados.find("\r\n\r\n")) == std::string::npos) {
            // A client that stops, sends no full header within 30 seconds, or outlives the proxy
            // is dropped unrecorded.
            if (parar_ || std::chrono::steady_clock::now() > limite || !cliente.RecebeParte(dados, PASSO_MS)) return;
        }
        // Keeps the last header's line break, so the loop over headers finds an end for each line.
        const std::string cabecalho = dados.substr(0, fimCabecalho + 2);
        // Bytes read together with the header, such as the start of a body, have to be passed on
        // by hand before Liga takes over.
        const std::string resto = dados.substr(fimCabecalho + 4);
        const size_t fimLinha = cabecalho.find("\r\n");
        const std::string linha = cabecalho.substr(0, fimLinha);
        const size_t e1 = linha.find(' '), e2 = linha.rfind(' ');
        if (e1 == std::string::npos || e2 == e1) return;
        const std::string metodo = linha.substr(0, e1);
        const std::string alvo = linha.substr(e1 + 1, e2 - e1 - 1);
        const std::string versao = linha.substr(e2 + 1);

        TPassagem p;
        p.tunel = metodo == "CONNECT";
        std::string caminho = "/";
        if (p.tunel) {
            p.destino = alvo;
        } else {
            if (Minusculas(alvo.substr(0, 7)) != "http://") return;
            const size_t barra = alvo.find('/', 7);
            p.destino = alvo.substr(7, barra == std::string::npos ? std::string::npos : barra - 7);
            if (barra != std::string::npos) caminho = alvo.substr(barra);
            // An IPv6 host such as "[::1]" contains colons without having a port; the final
            // bracket shows that.
            if (p.destino.find(':') == std::string::npos || p.destino.back() == ']') p.destino += ":80";
        }
        std::string host;
        int porta = 0;
        Separa(p.destino, host, porta);
        p.recusada = !Loopback(host) || porta == 0;
        // Recorded before connecting, so a destination where nothing listens is listed too, with
        // recusada false.
        Registra(p);
        if (p.recusada) {
            cliente.Envia("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        // The optional lets the connection outlive the try block, whose handler must cover the
        // connect alone.
        std::optional<TParTcp> conectada;
        try {
            conectada.emplace(TParTcp::Conecta(static_cast<uint16_t>(porta)));
        } catch (const std::exception&) {
            // Nothing listens there: what a proxy answers when the server is down.
            cliente.Envia("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        TParTcp& origem = *conectada;
        if (p.tunel) {
            cliente.Envia("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!resto.empty()) origem.Envia(resto);
        } else {
            std::string pedido = metodo + " " + caminho + " " + versao + "\r\n";
            for (size_t i = fimLinha + 2; i < cabecalho.size();) {
                const size_t f = cabecalho.find("\r\n", i);
                const std::string h = cabecalho.substr(i, f - i);
                i = f + 2;
                const std::string nome = Minusculas(h.substr(0, h.find(':')));
                // These headers concern the client's own connection to the proxy; the single
                // "Connection: close" added below replaces them.
                if (nome == "proxy-connection" || nome == "connection" || nome == "keep-alive") continue;
                pedido += h + "\r\n";
            }
            origem.Envia(pedido + "Connection: close\r\n\r\n" + resto);
        }
        Liga(cliente, origem, parar_);
    } catch (const std::exception&) {
        // A client or an origin that went away: the connection ends, as a proxy's would.
    }
}
