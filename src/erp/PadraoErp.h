#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "erp/SaidaErp.h"
#include "erp/TextoErp.h"
#include "platform/Erro.h"
#include "platform/Prazo.h"
#include "platform/Relogio.h"
#include "portal/ConexoesPortal.h"
#include "portal/JsonWriter.h"
#include "store/ArmazemLocal.h"
#include "store/Connection.h"

// The steps the three ERP syncs share: settings, switch, 5-minute pace, cache load,
// batches of at most 200 rows sent and recorded once the portal accepts them, the final
// send and the summary. Each sync supplies its constants as a TDefinicaoCanal and its reads
// and summary as a TCanalErp made for one run (so its own working data, such as the keys it
// has seen, lives only that long). A run reads and writes the local store through the
// cycle's TArmazemLocal and logs through an ISaidaErp; it returns how it ended.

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
// How long one run of a sync may take in all, whatever the ERP's server does: its pace, so a
// stuck run costs at most what one run's turn is worth (five answer timeouts). A first sync
// of 100,000 rows takes seconds on a LAN; one cut short goes on in the next run, since every
// batch the portal accepted is recorded.
inline constexpr int PRAZO_ERP_MINUTOS = RITMO_ERP_MINUTOS;
// The most the rows waiting for one read to close may hold (their JSON and cache entries):
// about 200,000 rows. Past it the read is closed, what was read goes out, and the rest comes
// in the next run, since the accepted rows are then cached.
inline constexpr size_t LOTE_ERP_BYTES_MAXIMOS = 64u * 1024 * 1024;
// Tests only: another cap (0 restores LOTE_ERP_BYTES_MAXIMOS), so that passing it takes
// seconds.
void DefinirLimiteLoteErpParaTestes(size_t bytes);

// How one run of a sync ended.
enum class TDesfechoErp {
    Desligado,     // [BANCO_ERP] DATABASE is blank
    Aguardando,    // fewer than 5 minutes since the last start
    Concluido,     // summary logged
    Recusado,      // summary logged, but the last batch was refused: its rows go again
    Interrompido,  // a full batch was refused: no summary
    Falhou,        // an error was logged
};

class TLoteErp;
class TCanalErp;

// What a sync fills into the shared steps as plain values.
struct TDefinicaoCanal {
    std::optional<TMomento>* ultimoInicio;  // the sync's last start
    bool avisaBancoDesligado;               // logs the once-per-process notice when switched off
    const TTabelaCacheErp* cache;  // where accepted entries are recorded
    const char* rota;
    const char* mensagemLote;
};

// Each row `sql` gives from the ERP, to `linha`. The read is closed before this returns, so
// that no ERP read stays open while the portal is asked.
template <class F>
void ParaCadaLinhaErp(const std::string& sql, F&& linha) {
    TConnection erp = TConnection::Erp();
    TQuery& q = erp.Query;
    q.SQL = sql;
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TPrazoEtapa::Confere();
        linha(q);
    }
}

// What TLoteErp::Adiciona raises past LOTE_ERP_BYTES_MAXIMOS.
class EErroLoteErpCheio : public EErro {
public:
    using EErro::EErro;
};

class TCanalErp {
public:
    TCanalErp(const TDefinicaoCanal& definicao, TArmazemLocal& armazem, ISaidaErp& saida)
        : def(definicao), armazem(armazem), saida(saida), leitor(saida) {}
    virtual ~TCanalErp() = default;
    const TDefinicaoCanal& def;
    TArmazemLocal& armazem;
    ISaidaErp& saida;
    TLeitorErp leitor;  // the ERP's typed values, read leniently for this run
    // The worker's connections to the portal; without them each batch opens its own.
    TConexoesPortal* conexoes = nullptr;
    // Whether an accepted entry stays in the cache table (written) or leaves it (deleted).
    virtual bool FicaNoCache(const std::string& chave, const std::string& valor) const;
    // Reads the ERP and fills the batch. False when a full batch was refused: the run
    // then ends at once, without summary.
    virtual bool Coleta(const TMapaCache& cache, TLoteErp& lote) = 0;
    virtual std::string Resumo(int32_t enviados) const = 0;
};

// The pending rows of one run and what they will write to the cache once accepted. Rows
// wait here while an ERP read is open and are sent, 200 at a time, once it has closed: a
// read transaction never stays open while the portal is asked.
class TLoteErp {
public:
    explicit TLoteErp(TCanalErp& canal) : canal_(canal) {}
    void Adiciona(const TJsonObjeto& linha, std::string chaveCache, std::string valorCache);
    // Sends every full batch, in order. False when one was refused: the run then ends at
    // once and the rows still waiting are dropped (a later run gathers them again).
    [[nodiscard]] bool EnviaCheios();
    size_t Tamanho() const { return linhas_.size(); }
    // Whether a batch of this run was refused (or could not be sent).
    bool Recusado() const { return recusado_; }
    size_t Bytes() const { return bytes_; }
    int32_t Enviados() const { return enviados_; }

private:
    friend bool EnviaLoteErp(TLoteErp& lote);
    TCanalErp& canal_;
    std::deque<std::string> linhas_;
    // Kept as pairs rather than "key=value" texts so that a key holding "=" (an ERP's
    // series or protocol may) is recorded under itself.
    std::deque<std::pair<std::string, std::string>> pendentes_;
    size_t bytes_ = 0;  // what linhas_ and pendentes_ hold
    int32_t enviados_ = 0;
    bool recusado_ = false;
};

// Sends the first batch (at most 200 rows; an empty one counts as accepted), drops it
// whatever the outcome, and on acceptance records its entries in the cache table and logs
// the batch line.
bool EnviaLoteErp(TLoteErp& lote);

// One run of a sync, from the settings to the summary; handles every error it meets.
TDesfechoErp ExecutaCanalErp(TCanalErp& canal);

// The cache map of one of the ERP cache tables.
TMapaCache CarregaMapaCache(TArmazemLocal& armazem, const TTabelaCacheErp& tabela);
