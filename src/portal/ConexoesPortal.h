#pragma once
#include <cstddef>
#include <memory>

struct TRequisicao;  // portal/RequisicaoHttp.h

// The slowest link a request's body is given time for, in bytes a second: a large file on
// a slow but working line still goes, and a portal that reads a body a few bytes at a time
// cannot hold a request for longer than that body would take at this rate.
inline constexpr long long TAXA_MINIMA_ENVIO = 64 * 1024;

// The connections that one worker's requests to the portal share: a connection left open
// by one request is taken up by the next (HTTP/1.1 keep-alive), a TLS session is resumed
// rather than negotiated again, and several requests can be under way at once on one
// thread. A connection the portal has closed meanwhile is opened again by the HTTP layer.
// Each request takes the proxy the PC's settings name for its URL, asked of the system once
// per host for the life of these connections (one cycle).
// Everything here lives on the thread that made it; the connections close when it goes.
//
// Every request ends within its overall deadline (PrazoTotalMs), whatever the portal does,
// and at once when the agent is asked to end (platform/Interrupcao.h). A portal that gives
// no answer at all (FALHAS_SEM_RESPOSTA requests in a row timed out, refused or dropped
// before a byte of answer) costs these connections those few failures, not one per request:
// from then on every request fails at once without being sent (SemResposta).
class TConexoesPortal {
public:
    static constexpr int FALHAS_SEM_RESPOSTA = 3;
    TConexoesPortal();
    ~TConexoesPortal();
    TConexoesPortal(const TConexoesPortal&) = delete;
    TConexoesPortal& operator=(const TConexoesPortal&) = delete;

    // Starts a request; it moves on while any request of these connections is waited for.
    void Inicia(TRequisicao& r);
    // Runs the started requests until `r` has ended.
    void Aguarda(TRequisicao& r);
    // Runs the started requests until at least one more of them has ended; returns at once
    // when none is under way.
    void AguardaAlguma();
    size_t EmAndamento() const;
    // The portal stopped answering: the requests still to start fail without being sent.
    bool SemResposta() const;

    // The answers the requests of these connections hold together, under way or waiting to
    // be read, stay within one cap: a broken portal cannot fill the memory through several
    // answers at once. False when `n` more bytes would pass it.
    bool ReservaCorpo(size_t n);
    void LiberaCorpo(size_t n);

private:
    friend struct TRequisicao;
    void AplicaProxy(TRequisicao& r);
    void Retira(TRequisicao& r);
    void Rodada();
    void Encerra(TRequisicao& r);
    bool EnviaDeNovo(TRequisicao& r, int cod);  // cod: a CURLcode
    void ContaDesfecho(const TRequisicao& r, bool semResposta);
    void EncerraSemTentativa(TRequisicao& r, const std::string& erro);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
