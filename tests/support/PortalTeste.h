#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A scripted portal on loopback for tests: a real HTTP server on 127.0.0.1 at a free port
// that records every request as it arrived and answers as the test tells it.
//
//   TPortalTeste p;                      // listening when the constructor returns
//   SetUrlPortal(p.Url());               // "http://127.0.0.1:PORT/"
//   p.Responder(403, R"({"msg":"x"})");  // answer to every request from now on
//   p.Enfileirar(TRespostaTeste::Fechar());  // ... except the next one: connection dropped
//   ... run the code ...
//   auto r = p.Requisicoes();            // what arrived, in order
//   r[0].caminho, r[0].Cabecalho("Content-Type"), r[0].corpo, r[0].Parte(CAMPO_FORM_ARQUIVO)->conteudo
//
// Answer order: the queue (one entry per request), then the ResponderCom function, then
// the default answer (status 200, {"msg":"100"}). Every method is thread-safe.
//
// Connections: by default a connection serves at most 5 requests and is closed after 1 s
// idle. TConexoesTeste changes that for the portal's whole life, and Conexoes() counts the
// connections it accepted.
//
// HTTPS (Linux, where the server has OpenSSL): TPortalTeste p(TTlsTeste{...}) presents the
// certificate given, Url() is "https://127.0.0.1:PORT/", and Handshakes() counts the full
// TLS handshakes and the resumed sessions.

struct TParteTeste {
    std::vector<std::string> cabecalhos;  // the part's header lines, as sent
    std::string nome;                     // name="..." of its Content-Disposition
    bool temNomeArquivo = false;
    std::string nomeArquivo;              // filename="..." as a form parser reads it (\" -> ")
    std::string tipo;                     // its Content-Type ("" when it has none)
    bool temTipo = false;
    std::string conteudo;                 // the bytes between the headers and the next boundary
};

struct TRequisicaoTeste {
    int portaCliente = 0;  // the client's side of the connection it came on
    std::string metodo;
    std::string caminho;  // the request target as sent, e.g. "/api/docs/nfenfce/upload"
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    std::string corpo;    // raw body bytes
    bool multipart = false;
    std::string boundary;
    std::vector<TParteTeste> partes;  // when the body is multipart/form-data
    bool multipartValido = false;     // the body ended with the closing boundary and nothing was odd

    bool TemCabecalho(const std::string& nome) const;      // case-insensitive
    std::string Cabecalho(const std::string& nome) const;  // "" when absent
    const TParteTeste* Parte(const std::string& nome) const;
};

struct TRespostaTeste {
    static constexpr int NUNCA = -1;
    int status = 200;
    std::string corpo = "{\"msg\":\"100\"}";
    std::string tipo = "application/json";
    int atrasoMs = 0;                  // wait before answering; NUNCA: hold until the portal stops
    bool fecharSemResponder = false;   // drop the connection without a byte of answer
    std::vector<std::pair<std::string, std::string>> cabecalhos;  // more header lines ("Location", ...)

    static TRespostaTeste Com(int status, std::string corpo, std::string tipo = "application/json");
    static TRespostaTeste Fechar();
    static TRespostaTeste Nunca();
};

// Splits a multipart/form-data body the way a form parser reads it: quoted-pairs in the
// Content-Disposition values are undone, percent escapes are left as they are.
bool SepararMultipart(const std::string& corpo, const std::string& boundary,
                      std::vector<TParteTeste>& partes);

struct TConexoesTeste {
    // Requests one connection serves; after the last, the answer says "Connection: close"
    // and the portal closes it.
    size_t respostasPorConexao = 5;
    // How long an idle connection stays open, in seconds; 0 closes it, without notice, as
    // soon as no next request is waiting (within a few milliseconds).
    int ociosaSegundos = 1;
};

struct TTlsTeste {
    std::string certificado;  // PEM files
    std::string chave;
    int versao = 0;           // 11, 12 or 13 forces TLS 1.1, 1.2 or 1.3; 0 takes 1.2 or 1.3
};

struct THandshakesTeste {
    long completos = 0;  // full handshakes (a key exchange each)
    long retomados = 0;  // sessions resumed
};

class TPortalTeste {
public:
    explicit TPortalTeste(const TConexoesTeste& conexoes = {});
    explicit TPortalTeste(const TTlsTeste& tls, const TConexoesTeste& conexoes = {});
    ~TPortalTeste();
    TPortalTeste(const TPortalTeste&) = delete;
    TPortalTeste& operator=(const TPortalTeste&) = delete;

    std::string Url() const;  // "http://127.0.0.1:PORT/" ("https://" with TLS)
    // The same with another name for the loopback host ("localhost").
    std::string UrlCom(const std::string& host) const;
    THandshakesTeste Handshakes() const;
    int Porta() const { return porta_; }

    void Responder(int status, const std::string& corpo, const std::string& tipo = "application/json");
    void ResponderPadrao(const TRespostaTeste& r);
    void Enfileirar(const TRespostaTeste& r);
    void Enfileirar(int status, const std::string& corpo, const std::string& tipo = "application/json");
    void ResponderCom(std::function<TRespostaTeste(const TRequisicaoTeste&)> f);  // empty f: off

    std::vector<TRequisicaoTeste> Requisicoes() const;
    size_t Quantidade() const;
    // Connections accepted since the portal started or since Limpar.
    size_t Conexoes() const;
    bool EsperarRequisicoes(size_t n, int timeoutMs) const;
    void Limpar();
    // Stops listening and releases held requests; the destructor does it too.
    void Parar();

private:
    void Inicia(const TConexoesTeste& conexoes);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int porta_ = 0;
};
