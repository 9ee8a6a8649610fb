#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "store/CacheErp.h"
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"

class IComando;
class TConnection;

// The one-off steps the store knows, by the name `migracoes` records them under.
inline constexpr const char* MIGRACAO_RESET_NFSE = "reset_dedup_nfse_2026_07_28";

// The local store's one owner: its journal and pragmas, its schema and one-off steps
// (`migracoes`), every statement on `arquivos`, the file-state cache (`estado_arquivos`) and
// the ERP syncs' cache tables. Nothing else writes SQL against the store. What was sent is
// asked of `arquivos` and its index every time, never copied: a copy would grow with every
// file ever sent, and could miss a deletion.
//
// One object serves one scan cycle (it lives in the worker). It holds no connection between
// operations but the one that records uploads, opened at the first record, and the one that
// reads states and looks contents up; each operation raises EErro when the store refuses.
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
    // Whether a row holds this route and this digest: JaEnviado's question, asked through a
    // statement this object keeps for the cycle, for the many files of a walk.
    bool Enviado(const std::string& rota, const THashSha1& hash);
    // Forgets every content sent (the full re-send).
    void ApagaEnvios();
    // The one-off step `migracao`: forgets the contents sent to `rota` and records the step
    // as done, together. True when it ran now; false when it had run before. A store this
    // object creates has every one-off step done from its start: it has nothing to forget.
    bool EsqueceEnviosUmaVez(const char* migracao, const std::string& rota);

    // ---- what the last checks found: `estado_arquivos` (a cache; see EstadoArquivos.h)

    // The states of the files right in `pasta` (its path as the walk builds it, without a
    // final "/"), each with whether its content is recorded as sent to `rota`, and the names
    // of the sub-folders that have states below them. Raises when the store cannot answer.
    void CarregaEstadoPasta(const std::string& pasta, const std::string& rota, TEstadoPasta& destino);
    // Names, for each state (by path), the `arquivos` row found for it by CarregaEstadoPasta
    // (TEstadoPasta::TEntrada::envioNovo), in one transaction.
    void GravaEnvioEstados(const std::vector<std::pair<std::string, int64_t>>& envios);
    // Deletes the states under `pasta` + "/" (only those of files right in it when
    // `soDaPasta`) whose path `apaga` picks, a page at a time.
    void ApagaEstados(const std::string& pasta, bool soDaPasta, const std::function<bool(std::string_view caminho)>& apaga);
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

    // The connection that reads states and looks contents up for the cycle, with its
    // statements; dropped at the first error, and made again by the next read.
    TConnection& Leitura();
    // The same, with the state table made and brought up to date; raises when it cannot be.
    TConnection& LeituraDeEstados();
    void EsqueceLeitura();

    bool preparado_ = false;
    bool estadoPronto_ = false;
    std::unique_ptr<TConnection> gravacao_;
    std::unique_ptr<TConnection> leitura_;
    std::unique_ptr<IComando> carregaEstado_, consultaLinha_, listaEstado_, consultaEnvio_;
};
