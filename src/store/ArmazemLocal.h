#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "store/CacheErp.h"
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"

class TConnection;

// The one-off steps the store knows, by the name `migracoes` records them under.
inline constexpr const char* MIGRACAO_RESET_NFSE = "reset_dedup_nfse_2026_07_28";

// The local store's one owner: its journal and pragmas, its schema and one-off steps
// (`migracoes`), every statement on `arquivos` with the contents-sent set kept in step with
// it, the file-state cache (`estado_arquivos`) and the ERP syncs' cache tables. Nothing else
// writes SQL against the store, so nothing else can forget to drop the set when rows go.
//
// One object serves one scan cycle (it lives in the worker). It holds no connection between
// operations but the one that records uploads, opened at the first record; each operation
// raises EErro when the store refuses.
class TArmazemLocal {
public:
    TArmazemLocal();
    ~TArmazemLocal();
    TArmazemLocal(const TArmazemLocal&) = delete;
    TArmazemLocal& operator=(const TArmazemLocal&) = delete;

    // ---- what the portal accepted: `arquivos` (route, SHA-1 as 40 upper-case hex digits)

    // Whether a row holds this route and hash, asked of the table itself.
    bool JaEnviado(const std::string& rota, const std::string& hash);
    // Adds the row, committed before it returns. Recording a pair already there is no error.
    void RegistraEnvio(const std::string& rota, const std::string& hash);
    // The contents recorded for a route, read at the first call and then kept in step with
    // every record and deletion made through this object. Null when the store cannot
    // answer now; the next call asks again.
    const TConjuntoHashes* Enviados(const std::string& rota);
    // Forgets every content sent (the full re-send).
    void ApagaEnvios();
    // The one-off step `migracao`: forgets the contents sent to `rota` and records the step
    // as done, together. True when it ran now; false when it had run before. A store this
    // object creates has every one-off step done from its start: it has nothing to forget.
    bool EsqueceEnviosUmaVez(const char* migracao, const std::string& rota);

    // ---- what the last checks found: `estado_arquivos` (a cache; see EstadoArquivos.h)

    // Every state whose path begins with `prefixo`.
    TMapaEstado CarregaEstadoArquivos(const std::string& prefixo);
    // Writes `gravar` (new or replaced) and deletes `apagar`, in one transaction.
    void GravaEstadoArquivos(const std::vector<std::pair<std::string, TEstadoArquivo>>& gravar,
                             const std::vector<std::string>& apagar);

    // ---- the ERP syncs' memory of what the portal accepted (see CacheErp.h)

    void CriaCacheErp(const TTabelaCacheErp& tabela);
    // Hands every row to `recebe` (key, value), in no particular order.
    void CarregaCacheErp(const TTabelaCacheErp& tabela,
                         const std::function<void(std::string&& chave, std::string&& valor)>& recebe);
    // Records one accepted batch, in one transaction.
    void GravaCacheErp(const TTabelaCacheErp& tabela, const std::vector<TGravacaoCacheErp>& entradas);

private:
    // A connection with the store's pragmas; writes of more than one statement take a
    // TTransacaoLocal on it.
    static std::unique_ptr<TConnection> Abre();
    // The journal and the schema of `arquivos` and `migracoes`, once per object; raises
    // when they cannot be made, and the next operation tries again.
    void Prepara();

    bool preparado_ = false;
    std::unique_ptr<TConnection> gravacao_;
    std::unordered_map<std::string, TConjuntoHashes> enviados_;
};
