#include <sqlite3.h>
#include <cctype>
#include <memory>
#include <string_view>
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Texto.h"
#include "store/Connection.h"

namespace {

// Another process (a second agent, a database browser) may hold the file briefly.
constexpr int ESPERA_OCUPADO_MS = 5000;

using TParams = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void Falha(sqlite3* db) {
    throw EErro(std::string("[SQLite] ") + (db ? sqlite3_errmsg(db) : "sem memória"));
}

struct FinalizaStmt {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, FinalizaStmt>;

class TCursorSQLite : public ICursor {
public:
    TCursorSQLite(sqlite3* db, TStmt stmt) : db_(db), stmt_(std::move(stmt)) {
        const int n = sqlite3_column_count(stmt_.get());
        for (int i = 0; i < n; ++i) {
            const char* nome = sqlite3_column_name(stmt_.get(), i);
            colunas_.push_back(nome ? nome : "");
        }
    }

    const std::vector<std::string>& Colunas() override { return colunas_; }

    bool Proxima(std::vector<TValorCampo>& linha) override {
        if (fim_) return false;
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_DONE) {
            fim_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) Falha(db_);
        linha.assign(colunas_.size(), TValorCampo{});
        for (size_t i = 0; i < colunas_.size(); ++i) {
            const int c = static_cast<int>(i);
            TValorCampo& v = linha[i];
            switch (sqlite3_column_type(stmt_.get(), c)) {
                case SQLITE_NULL:
                    v.tipo = TValorCampo::Tipo::Nulo;
                    break;
                case SQLITE_INTEGER:
                    v.tipo = TValorCampo::Tipo::Inteiro;
                    v.inteiro = sqlite3_column_int64(stmt_.get(), c);
                    break;
                case SQLITE_FLOAT:
                    v.tipo = TValorCampo::Tipo::Real;
                    v.real = sqlite3_column_double(stmt_.get(), c);
                    break;
                default: {  // text and blobs are read as their bytes
                    v.tipo = TValorCampo::Tipo::Texto;
                    const void* p = sqlite3_column_blob(stmt_.get(), c);
                    const int tam = sqlite3_column_bytes(stmt_.get(), c);
                    if (p && tam > 0) v.texto.assign(static_cast<const char*>(p), static_cast<size_t>(tam));
                    break;
                }
            }
        }
        return true;
    }

private:
    sqlite3* db_;
    TStmt stmt_;
    std::vector<std::string> colunas_;
    bool fim_ = false;
};

class TComandoSQLite : public IComando {
public:
    TComandoSQLite(sqlite3* db, TStmt stmt) : db_(db), stmt_(std::move(stmt)) {}

    void LigaTexto(int pos, std::string_view v) override {
        Confere(sqlite3_bind_text(stmt_.get(), pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    void LigaInteiro(int pos, int64_t v) override { Confere(sqlite3_bind_int64(stmt_.get(), pos, v)); }
    void LigaBytes(int pos, const void* p, size_t tam) override {
        Confere(sqlite3_bind_blob(stmt_.get(), pos, p, static_cast<int>(tam), SQLITE_TRANSIENT));
    }
    void LigaNulo(int pos) override { Confere(sqlite3_bind_null(stmt_.get(), pos)); }

    bool Passo() override {
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Falha(db_);
    }
    void Reinicia() override { sqlite3_reset(stmt_.get()); }

    bool ColunaNula(int col) override { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
    int64_t ColunaInteiro(int col) override { return sqlite3_column_int64(stmt_.get(), col); }
    std::string_view ColunaBytes(int col) override {
        const void* p = sqlite3_column_blob(stmt_.get(), col);
        const int tam = sqlite3_column_bytes(stmt_.get(), col);
        return p && tam > 0 ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(tam))
                            : std::string_view();
    }

private:
    sqlite3* db_;
    TStmt stmt_;
    void Confere(int rc) {
        if (rc != SQLITE_OK) Falha(db_);
    }
};

class TDriverSQLite : public IDriver {
public:
    explicit TDriverSQLite(const std::string& arquivo) {
        // SQLite would make a new store readable by everyone the umask allows; one made
        // private first keeps it, and its journal and WAL, the user's. A failure here is
        // SQLite's to report; a "file:" name is SQLite's URI, not a path.
        if (arquivo.rfind("file:", 0) != 0) CriaArquivoPrivado(arquivo);
        const int rc = sqlite3_open_v2(arquivo.c_str(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
        if (rc != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "sem memória";
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw EErro("[SQLite] " + msg + " (" + arquivo + ")");
        }
        sqlite3_busy_timeout(db_, ESPERA_OCUPADO_MS);
        sqlite3_extended_result_codes(db_, 1);
    }

    ~TDriverSQLite() override {
        // close_v2 waits for any statement still alive instead of failing.
        sqlite3_close_v2(db_);
    }

    void Executar(const std::string& sql, const TParams& params) override {
        TStmt s = Prepara(sql, params);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) Falha(db_);
    }

    std::unique_ptr<ICursor> Abrir(const std::string& sql, const TParams& params) override {
        return std::make_unique<TCursorSQLite>(db_, Prepara(sql, params));
    }

    std::unique_ptr<IComando> Preparar(const std::string& sql) override {
        return std::make_unique<TComandoSQLite>(db_, Compila(sql));
    }


private:
    sqlite3* db_ = nullptr;

    TStmt Compila(const std::string& sql) {
        sqlite3_stmt* bruto = nullptr;
        const char* resto = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &bruto, &resto) != SQLITE_OK)
            Falha(db_);
        TStmt s(bruto);
        if (!s) throw EErro("[SQLite] comando vazio");
        // One statement per call: anything after the first is refused rather than ignored.
        for (const char* p = resto; p && *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
                throw EErro("[SQLite] apenas um comando por execução");
        return s;
    }

    TStmt Prepara(const std::string& sql, const TParams& params) {
        TStmt s = Compila(sql);
        const int n = sqlite3_bind_parameter_count(s.get());
        for (int i = 1; i <= n; ++i) {
            const char* nome = sqlite3_bind_parameter_name(s.get(), i);
            if (!nome) throw EErro("[SQLite] parâmetro sem nome na posição " + std::to_string(i));
            const TParams::value_type* achado = nullptr;
            for (const auto& p : params)
                if (IguaisSemCaixa(nome + 1, p.first)) achado = &p;
            if (!achado) throw EErro(std::string("[SQLite] parâmetro sem valor: ") + nome);
            if (sqlite3_bind_text(s.get(), i, achado->second.data(), static_cast<int>(achado->second.size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK)
                Falha(db_);
        }
        return s;
    }
};

}  // namespace

std::unique_ptr<IDriver> CriaDriverSQLite(const std::vector<std::string>& params) {
    const std::string arquivo = ValorParametro(params, "Database");
    // SQLite would open a private, temporary database for these names: every file would
    // then look new at every cycle.
    if (arquivo.empty())
        throw EErro("Conexão não criada: banco local SQLite sem arquivo (Database vazio).");
    if (arquivo == ":memory:")
        throw EErro("Conexão não criada: banco local SQLite precisa ser um arquivo (Database=" + arquivo + ").");
    return std::make_unique<TDriverSQLite>(arquivo);
}
