#include "store/TabelaArquivos.h"
#include "store/Connection.h"

void GaranteTabelaArquivos(TQuery& q) {
    q.SQL = "create table if not exists arquivos (path text, hash text)";
    q.ExecSQL();

    q.SQL = "select 1 from sqlite_master where type = 'index' and name = 'arquivos_path_hash'";
    q.Open();
    const bool temIndice = !q.Eof();
    q.Close();
    if (!temIndice) {
        // A store filled before the index existed may hold the same pair twice; keep one,
        // or the unique index cannot be built.
        q.SQL = "delete from arquivos where rowid not in "
                "(select min(rowid) from arquivos group by path, hash)";
        q.ExecSQL();
        q.SQL = "create unique index if not exists arquivos_path_hash on arquivos (path, hash)";
        q.ExecSQL();
    }

    // The recording statement is a plain insert. Should the pair already be there (another
    // agent on the same store recorded it between our lookup and our upload), the upload
    // was still good: the insert is skipped instead of failing on the unique index.
    q.SQL = "create trigger if not exists arquivos_sem_repeticao before insert on arquivos "
            "when exists (select 1 from arquivos where path = new.path and hash = new.hash) "
            "begin select raise(ignore); end";
    q.ExecSQL();
}
