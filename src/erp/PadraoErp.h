#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Relogio.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "store/Connection.h"

// The steps the three ERP syncs share: settings, switch, 5-minute pace, cache load,
// batches of at most 200 rows sent and recorded once the portal accepts them, the final
// send and the summary. Each sync supplies its constants as a TDefinicaoCanal and its reads
// and summary as a TCanalErp made for one run (so its own working data, such as the keys it
// has seen, lives only that long).

// One cached entry: the value the portal accepted, and whether this run has read its key
// again (the status sync looks up the cached keys it did not see; a mark on the entry
// spares it a second set of every key).
struct TEntradaCache {
    TEntradaCache() = default;
    TEntradaCache(std::string v) : valor(std::move(v)) {}
    std::string valor;
    mutable bool visto = false;
    bool operator==(const std::string& outro) const { return valor == outro; }
};

// What the portal has accepted, from the sync's cache table: key to value.
using TMapaCache = std::unordered_map<std::string, TEntradaCache>;

inline constexpr size_t LOTE_ERP_MAXIMO = 200;
inline constexpr int RITMO_ERP_MINUTOS = 5;

class TLoteErp;

// What a sync fills into the shared steps as plain values.
struct TDefinicaoCanal {
    const char* classe;                      // the caller's name in the log
    std::optional<TMomento>* ultimoInicio;   // the sync's last start
    bool avisaBancoDesligado;                // logs the once-per-process notice when switched off
    void (*criaCache)();
    TMapaCache (*carregaCache)();
    const char* rota;
    const char* mensagemLote;
    // The cache statement, with the names of its key and value parameters.
    const char* gravaCache;
    const char* parametroChave;
    const char* parametroValor;
};

class TCanalErp {
public:
    explicit TCanalErp(const TDefinicaoCanal& definicao) : def(definicao) {}
    virtual ~TCanalErp() = default;
    const TDefinicaoCanal& def;
    // The worker's connections to the portal; without them each batch opens its own.
    TConexoesPortal* conexoes = nullptr;
    // Records one accepted entry through a local-store query, by the cache statement.
    virtual void GravaCache(TQuery& q, const std::string& chave, const std::string& valor);
    // Reads the ERP and fills the batch. False when a full batch was refused: the run
    // then ends at once, without summary.
    virtual bool Coleta(const TMapaCache& cache, TLoteErp& lote) = 0;
    virtual std::string Resumo(int32_t enviados) const = 0;
};

// The pending rows of one run and what they will write to the cache once accepted.
class TLoteErp {
public:
    explicit TLoteErp(TCanalErp& canal) : canal_(canal) {}
    // Appends a row and its cache entry; true when the batch is full and must be sent.
    [[nodiscard]] bool Adiciona(const TJsonObjeto& linha, std::string chaveCache, std::string valorCache);
    size_t Tamanho() const { return linhas_.size(); }
    int32_t Enviados() const { return enviados_; }

private:
    friend bool EnviaLoteErp(TLoteErp& lote);
    TCanalErp& canal_;
    std::vector<std::string> linhas_;
    // Kept as pairs rather than "key=value" texts so that a key holding "=" (an ERP's
    // series or protocol may) is recorded under itself.
    std::vector<std::pair<std::string, std::string>> pendentes_;
    int32_t enviados_ = 0;
};

// Sends the batch (an empty one counts as accepted), empties it whatever the outcome,
// and on acceptance records its entries in the cache table and logs the batch line.
bool EnviaLoteErp(TLoteErp& lote);

// One run of a sync, from the settings to the summary; handles every error it meets.
void ExecutaCanalErp(TCanalErp& canal);

// Runs one statement on a local-store connection of its own.
void ExecutaLocal(const std::string& sql);
// The cache map of a two-column select on the local store.
TMapaCache CarregaMapaLocal(const std::string& sql, const std::string& colunaChave,
                            const std::string& colunaValor);
