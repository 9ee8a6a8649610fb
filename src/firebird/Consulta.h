#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "firebird/Conexao.h"
#include "firebird/Mensagem.h"

// One statement run in a transaction of its own: started, prepared and executed when made,
// its rows fetched in large batches (the next batch asked for as soon as one arrives, before
// it is used), its BLOBs read when asked for, in waves, and its transaction committed by
// Termina. Made and used by one thread, while the connection lives.
class TConsultaFb {
public:
    // `escrita`: a read-write transaction; otherwise read-only. Both are read-committed with
    // record versions and never wait for a lock.
    TConsultaFb(TConexaoFb& conexao, const std::string& sql, const std::vector<std::string>& parametros, bool escrita,
                int dialeto = 3);
    ~TConsultaFb();  // rolls back a transaction that was not ended, without raising
    TConsultaFb(const TConsultaFb&) = delete;
    TConsultaFb& operator=(const TConsultaFb&) = delete;

    const std::vector<TColunaFb>& Colunas() const { return *colunas_; }
    // The next row; false at the end.
    bool Proxima(TLinhaFb& linha);
    // The bytes of the BLOB `id` of column `coluna` of a row already given. The BLOBs of the
    // same column in the rows still to come are read in the same wave when the rows before
    // needed theirs too.
    std::string Blob(size_t coluna, int64_t id);
    // The bytes the rows received and not yet given hold (tests, benchmarks).
    size_t BytesRetidos() const;
    // Frees the statement and commits; the BLOBs are not readable afterwards.
    void Termina();

private:
    void PedeLote();
    void RecebeLote();
    void LeOnda(const std::vector<int64_t>& ids);
    void Prepara(const std::string& sql, const std::vector<std::string>& parametros, bool escrita, int dialeto);
    void Abandona() noexcept;

    TConexaoFb& c_;
    int32_t transacao_ = -1;
    int32_t instrucao_ = -1;
    TDescricaoFb desc_;
    std::string blrSaida_;
    bool temCursor_ = false;
    bool fimCursor_ = true;
    uint64_t loteEmCurso_ = 0;  // the fetch asked for and not yet read (0: none)
    // Rows received and not yet given, each kept as the bytes it came in and decoded when
    // given: its memory follows what the server sent, not how many columns it described.
    std::deque<std::string> lote_;
    TLinhaFb adiante_;  // a row ahead, decoded to find its BLOB ids
    void Decodifica(const std::string& bruta, TLinhaFb& linha) const;
    // What the fetch under way brings. Its reader may run after this object is gone (an answer
    // read by a later request), so it owns what it fills.
    struct TLoteRecebido {
        std::deque<std::string> linhas;
        bool fim = false;
        TRespostaFb erro;
    };
    std::shared_ptr<TLoteRecebido> emCurso_;
    // The output columns (the description's, moved here once it is read).
    std::shared_ptr<const std::vector<TColunaFb>> colunas_ = std::make_shared<const std::vector<TColunaFb>>();
    int32_t linhasPorLote_ = 400;
    // BLOBs read ahead, by id, and how far ahead the next wave reads.
    std::unordered_map<int64_t, std::string> blobs_;
    size_t onda_ = 1;
    bool lidosAntes_ = false;
};

// The BLOB size the agent reads at most; a larger one is an error, not memory exhausted.
inline constexpr size_t BLOB_MAXIMO = 64u * 1024 * 1024;
// What the BLOBs read ahead in one wave may hold in all; past it they are dropped, to be
// read when their rows come.
inline constexpr size_t ONDA_BYTES_MAXIMOS = 16u * 1024 * 1024;
// The most output columns a statement may describe: the agent's own select a dozen.
inline constexpr size_t COLUNAS_CONSULTA_MAXIMAS = 256;
