#include "store/TabelaArquivos.h"
#include <exception>
#include <memory>
#include "store/Connection.h"

void GaranteTabelaArquivos(TQuery& q) {
    // Each accepted upload is committed on its own, at once: with a write-ahead log that
    // costs one flush to disk instead of the three or four of a rollback journal. The mode
    // stays with the database file. Switching needs the file to itself; when another
    // process holds it, the store works as it is and the next cycle tries again.
    q.SQL = "pragma journal_mode";
    q.Open();
    const bool comLog = !q.Eof() && q.FieldByName("journal_mode").AsString() == "wal";
    q.Close();
    if (!comLog) {
        try {
            q.SQL = "pragma journal_mode = wal";
            q.ExecSQL();
        } catch (const std::exception&) {
        }
    }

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

std::string HexSha1(const THashSha1& h) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string r(h.size() * 2, '0');
    for (size_t i = 0; i < h.size(); ++i) {
        r[2 * i] = HEX[h[i] >> 4];
        r[2 * i + 1] = HEX[h[i] & 0x0F];
    }
    return r;
}

namespace {
int DigitoHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool Sha1DeHex(std::string_view texto, THashSha1& h) {
    if (texto.size() != h.size() * 2) return false;
    for (size_t i = 0; i < h.size(); ++i) {
        const int a = DigitoHex(texto[2 * i]), b = DigitoHex(texto[2 * i + 1]);
        if (a < 0 || b < 0) return false;
        h[i] = static_cast<uint8_t>(a << 4 | b);
    }
    return true;
}

TConjuntoHashes CarregaEnviados(const std::string& rota) {
    TConnection con(false, false, false);
    std::unique_ptr<IComando> c = con.Preparar("select hash from arquivos where path = ?1 and typeof(hash) = 'text'");
    c->LigaTexto(1, rota);
    TConjuntoHashes r;
    THashSha1 h;
    while (c->Passo())
        if (Sha1DeHex(c->ColunaBytes(0), h)) r.Insere(h);
    return r;
}
