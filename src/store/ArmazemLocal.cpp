// The store's opening, journal, schema and one-off steps.
#include "store/ArmazemLocal.h"
#include <exception>
#include "platform/Disco.h"
#include "store/Connection.h"
#include "store/TransacaoLocal.h"

namespace {

// Every one-off step the store knows: a store created here has them all done.
constexpr const char* MIGRACOES_UNICAS[] = {MIGRACAO_RESET_NFSE};

bool TemLinha(TQuery& q) {
    q.Open();
    const bool tem = !q.Eof();
    q.Close();
    return tem;
}

bool TabelaExiste(TQuery& q, const char* nome) {
    q.SQL = "select 1 from sqlite_master where type = 'table' and name = :n";
    q.ParamByName("n", nome);
    return TemLinha(q);
}

// Whether every object of the schema is already there: then nothing has to be written,
// and a store on a read-only disk still answers.
bool EsquemaCompleto(TQuery& q) {
    q.SQL = "select count(*) as n from sqlite_master where (type = 'table' and name in ('arquivos', 'migracoes')) "
            "or (type = 'index' and name = 'arquivos_path_hash') "
            "or (type = 'trigger' and name = 'arquivos_sem_repeticao')";
    q.Open();
    const bool completo = q.FieldByName("n").AsInteger() == 4;
    q.Close();
    return completo;
}

// The journal by the disk the store sits on. A write-ahead log costs one flush per commit
// instead of the three or four of a rollback journal, and each accepted upload is committed
// on its own; but it needs locks and shared memory that a network share or a user-space
// file system does not give reliably, and a store there could be corrupted. The mode stays
// with the database file. Switching needs the file to itself: when another process holds
// it, the store works as it is and the next cycle tries again.
void AjustaDiario(TQuery& q, const std::string& arquivo) {
    const bool local = TipoDisco(arquivo) == TTipoDisco::Local;
    q.SQL = "pragma journal_mode";
    q.Open();
    const bool comLog = !q.Eof() && q.FieldByName("journal_mode").AsString() == "wal";
    q.Close();
    if (comLog == local) return;
    try {
        q.SQL = local ? "pragma journal_mode = wal" : "pragma journal_mode = delete";
        q.ExecSQL();
    } catch (const std::exception&) {
    }
}

// Makes what is missing of the schema, in one write transaction, so that a second agent on
// the same store cannot see it half made.
void CriaEsquema(TQuery& q) {
    TTransacaoLocal t(q);
    q.SQL = "create table if not exists migracoes (nome text primary key)";
    q.ExecSQL();

    // Without `arquivos` nothing was ever recorded as sent: there is nothing for a one-off
    // step to forget, and a store made now has them all behind it.
    const bool nova = !TabelaExiste(q, "arquivos");
    q.SQL = "create table if not exists arquivos (path text, hash text)";
    q.ExecSQL();
    if (nova) {
        for (const char* nome : MIGRACOES_UNICAS) {
            q.SQL = "insert or ignore into migracoes (nome) values (:n)";
            q.ParamByName("n", nome);
            q.ExecSQL();
        }
    }

    q.SQL = "select 1 from sqlite_master where type = 'index' and name = 'arquivos_path_hash'";
    if (!TemLinha(q)) {
        // A store filled before the index existed may hold the same pair twice; keep one, or
        // the unique index cannot be built.
        q.SQL = "delete from arquivos where rowid not in (select min(rowid) from arquivos group by path, hash)";
        q.ExecSQL();
        q.SQL = "create unique index if not exists arquivos_path_hash on arquivos (path, hash)";
        q.ExecSQL();
    }

    // The recording statement is a plain insert. Should the pair already be there (another
    // agent on the same store recorded it between our lookup and our upload), the upload was
    // still good: the insert is skipped instead of failing on the unique index.
    q.SQL = "create trigger if not exists arquivos_sem_repeticao before insert on arquivos "
            "when exists (select 1 from arquivos where path = new.path and hash = new.hash) "
            "begin select raise(ignore); end";
    q.ExecSQL();
    t.Confirma();
}

}  // namespace

TArmazemLocal::TArmazemLocal() = default;
TArmazemLocal::~TArmazemLocal() = default;

std::unique_ptr<TConnection> TArmazemLocal::Abre() {
    auto con = std::unique_ptr<TConnection>(new TConnection(TConnection::Local()));
    // A commit reaches the disk before it returns, whatever the library's build default:
    // an upload recorded as accepted must survive a crash right after.
    con->Query.SQL = "pragma synchronous = full";
    con->Query.ExecSQL();
    return con;
}

void TArmazemLocal::Prepara() {
    if (preparado_) return;
    auto con = Abre();
    AjustaDiario(con->Query, ValorParametro(con->Parametros(), "Database"));
    if (!EsquemaCompleto(con->Query)) CriaEsquema(con->Query);
    preparado_ = true;
}

bool TArmazemLocal::EsqueceEnviosUmaVez(const char* migracao, const std::string& rota) {
    Prepara();
    auto con = Abre();
    TQuery& q = con->Query;
    const auto feita = [&] {
        q.SQL = "select 1 from migracoes where nome = :n";
        q.ParamByName("n", migracao);
        return TemLinha(q);
    };
    // Asked first without writing: a step done long ago is the usual answer, and a store on
    // a read-only disk still gives it.
    if (feita()) return false;
    TTransacaoLocal t(q);
    if (feita()) return false;  // another agent on the same store ran it meanwhile
    // Forgotten and recorded together: a step recorded without its delete would never run
    // again, and a delete without its record would run again at the next cycle.
    q.SQL = "delete from arquivos where path = :p";
    q.ParamByName("p", rota);
    q.ExecSQL();
    q.SQL = "insert into migracoes (nome) values (:n)";
    q.ParamByName("n", migracao);
    q.ExecSQL();
    t.Confirma();
    return true;
}
