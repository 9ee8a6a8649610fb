#pragma once
// One HTTP request to the portal as the portal routines build it; inside portal/ only.
#include <curl/curl.h>
#include <chrono>
#include <cstdint>
#include <string>

class TConexoesPortal;

// An answer larger than this is not one the portal gives (its answers are a few words of
// JSON, or an error page); the call fails as soon as an answer passes it, instead of reading
// on and handing the reader whatever a broken server sends.
inline constexpr size_t MAX_CORPO_RESPOSTA = 1024u * 1024;
// All the answers one worker's connections hold at once, under way or waiting to be read.
inline constexpr size_t MAX_CORPOS_RESPOSTAS = 16u * 1024 * 1024;

struct TResultadoHttp {
    bool ok = false;
    std::string erro;   // libcurl's text when !ok
    // Not sent at all: the portal gave no answer to the last requests of these connections
    // (TConexoesPortal::SemResposta), or the agent is ending. Its failure was said once,
    // when that began; the routines add no line of their own for it.
    bool semTentativa = false;
    long status = 0;
    std::string corpo;  // raw bytes
};

// The request's handles, released on every path in the order libcurl needs. A request
// still under way when it goes is taken out of its connections first.
struct TRequisicao {
    TRequisicao();
    ~TRequisicao();
    TRequisicao(const TRequisicao&) = delete;
    TRequisicao& operator=(const TRequisicao&) = delete;

    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* cabecalhos = nullptr;
    char erro[CURL_ERROR_SIZE] = {};
    std::string corpo;
    std::string url;      // as sent, for the choice of its proxy
    long conexaoMs = 0;   // the connection timeout, as the routine gives it
    long respostaMs = 0;  // the response timeout, as the routine gives it
    int64_t tamanhoCorpo = 0;  // bytes of the request's body, for its overall deadline
    bool https = false;
    std::string host;            // the URL's host, as the certificate must name it
    std::string erroCertificado; // why the server's certificate was refused, when it was
    bool reenviada = false;      // sent again once already, on a connection of its own

    // Kept by the connections that run it.
    TConexoesPortal* contas = nullptr;  // the connections whose cap `corpo` counts in
    size_t reservado = 0;               // bytes of `corpo` counted there
    TConexoesPortal* em = nullptr;      // set while it is under way
    bool terminada = false;
    TResultadoHttp resultado;       // once terminada
    bool conectado = false;
    std::chrono::steady_clock::time_point ultimo;
    std::chrono::steady_clock::time_point prazo;  // the overall deadline, from the first start
    curl_off_t antesEnviados = -1;
};

// The test-only divisor applied to a timeout (DefinirEscalaTimeoutsParaTestes).
long EscalaTimeout(long ms);
// A request's whole life, connection, body and answer together, in milliseconds before
// the divisor: its two timeouts, and the time its body takes at TAXA_MINIMA_ENVIO.
long long PrazoTotalMs(long conexaoMs, long respostaMs, int64_t tamanhoCorpo);
void IniciaCurl();

// Sets a request up as every portal routine does: the URL as sent, the certificate check of
// the system's TLS, the PC's proxy, the connection timeout and the response timeout.
void ConfiguraRequisicao(TRequisicao& r, const std::string& url, long conexaoMs, long respostaMs);
