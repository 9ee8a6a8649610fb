#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value read from a database column, with its type kept.
struct TValorCampo {
    enum class Tipo { Nulo, Inteiro, Decimal, Real, Texto, Data, Hora, DataHora };
    Tipo tipo = Tipo::Nulo;
    int64_t inteiro = 0;   // Inteiro; Decimal: the scaled integer, when `digitos` is empty
    int escala = 0;        // Decimal: power of ten (NUMERIC(15,2) -> -2)
    // Decimal wider than 64 bits (INT128, DECFLOAT, a scale that overflows): its magnitude's
    // digits, and its sign.
    std::string digitos;
    bool negativo = false;
    // DECFLOAT's values that are no number: a Decimal that reads as text ("NaN", "sNaN",
    // "Infinity", "-Infinity") and never as a number.
    enum class Especial : uint8_t { Nenhum, NaN, SNaN, Infinito };
    Especial especial = Especial::Nenhum;
    double real = 0;       // Real
    mutable std::string texto;  // Texto (UTF-8)
    // A text the driver reads only when asked (a BLOB): most rows of a sync are compared by
    // their key and never need it. Valid while the query stays open.
    mutable std::function<std::string()> adiado;
    void Resolve() const {
        if (adiado) {
            texto = adiado();
            adiado = nullptr;
        }
    }
    int ano = 0, mes = 0, dia = 0;        // Data, DataHora
    int hora = 0, minuto = 0, segundo = 0; // Hora, DataHora
};

// The widest power of ten a decimal of ours can carry: DECFLOAT(34)'s smallest exponent. Past
// it the value was not made by a database, and its text could be of any length.
inline constexpr int ESCALA_DECIMAL_MAXIMA = 6176;

// A Decimal value (not special) as its sign, the digits of its magnitude and its power of ten,
// however it is held. Raises EErro on a scale beyond ESCALA_DECIMAL_MAXIMA either way.
struct TPartesDecimal {
    bool negativo = false;
    std::string digitos;
    int escala = 0;
};
TPartesDecimal PartesDecimal(const TValorCampo& v);

// A column of the current row.
class TCampo {
public:
    explicit TCampo(const TValorCampo* v) : v_(v) {}
    bool IsNull() const;
    // Text as the callers read it: texts as they are, integers in plain decimal, exact
    // amounts in plain decimal ("12.50"), dates "yyyy-mm-dd", times "hh:mm:ss".
    std::string AsString() const;
    int64_t AsInteger() const;   // null gives 0; text that is not an integer raises
    double AsFloat() const;      // null gives 0
    const TValorCampo& Valor() const { v_->Resolve(); return *v_; }
private:
    const TValorCampo* v_;
};

// What a driver gives: a cursor over rows, one at a time.
class ICursor {
public:
    virtual ~ICursor() = default;
    virtual const std::vector<std::string>& Colunas() = 0;  // upper-case names as the driver gives them
    virtual bool Proxima(std::vector<TValorCampo>& linha) = 0;  // false at the end
};

// A statement prepared once and run many times, bound and read by position (from 1 for
// parameters, from 0 for columns). For the few bulk uses of the local store, where a query
// object per row would cost more than the work: the folder pass's file-state cache and its
// loads of what was sent. Must not outlive the connection that made it.
class IComando {
public:
    virtual ~IComando() = default;
    virtual void LigaTexto(int pos, std::string_view valor) = 0;
    virtual void LigaInteiro(int pos, int64_t valor) = 0;
    virtual void LigaBytes(int pos, const void* dados, size_t tam) = 0;
    virtual void LigaNulo(int pos) = 0;
    // Runs the statement or steps to its next row: true while a row is there.
    virtual bool Passo() = 0;
    // Ready to be bound and run again; the bindings are kept until replaced.
    virtual void Reinicia() = 0;
    virtual bool ColunaNula(int col) = 0;
    virtual int64_t ColunaInteiro(int col) = 0;
    // The column's bytes (text or blob), valid until the next Passo or Reinicia.
    virtual std::string_view ColunaBytes(int col) = 0;
};

class IDriver {
public:
    virtual ~IDriver() = default;
    // `sql` uses :name parameters; `params` are text values, by name.
    virtual void Executar(const std::string& sql,
                          const std::vector<std::pair<std::string, std::string>>& params) = 0;
    virtual std::unique_ptr<ICursor> Abrir(const std::string& sql,
                          const std::vector<std::pair<std::string, std::string>>& params) = 0;
    // A prepared statement; drivers without them raise, and the callers then do without.
    virtual std::unique_ptr<IComando> Preparar(const std::string& sql);
};

// The one statement object of a connection.
class TQuery {
public:
    explicit TQuery(IDriver*& driver) : driver_(driver) {}
    std::string SQL;                                  // the statement text
    void ParamByName(const std::string& nome, const std::string& valor);
    void ExecSQL();
    void Open();
    void Close();
    bool Eof() const;
    void Next();
    int RecordCount();   // fetches the rest of the rows to count them
    TCampo FieldByName(const std::string& nome) const;  // raises when there is no such column
    bool Active() const { return cursor_ != nullptr; }
private:
    IDriver*& driver_;
    std::vector<std::pair<std::string, std::string>> params_;
    std::unique_ptr<ICursor> cursor_;
    std::vector<std::string> colunas_;
    std::deque<std::vector<TValorCampo>> buffer_;  // front: the current row; then rows fetched ahead
    int consumidas_ = 0;  // rows stepped past since Open
    bool fimCursor_ = true;
    IDriver& Driver() const;
    bool Busca();
};

// One connection with one query, to the local store or to the ERP. Made for one operation
// and freed after it, by one of the named makers:
//   TConnection con = TConnection::Local();
class TConnection {
    // First, so that it exists before Query binds to it.
    IDriver* driver_ = nullptr;

public:
    // The local store (BancoLocal); every statement is committed on its own. The store's
    // owner (TArmazemLocal) is the one that makes these.
    static TConnection Local();
    // The ERP's database (BancoERP), read only: every statement runs in a read-only,
    // read-committed transaction of its own that never waits for a lock.
    static TConnection Erp();

    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // A statement prepared on this connection, for repeated runs (see IComando).
    std::unique_ptr<IComando> Preparar(const std::string& sql);

    TQuery Query;
    // The parameter list the connection was made with, "Name=Value" per entry.
    const std::vector<std::string>& Parametros() const { return parametros_; }

private:
    explicit TConnection(bool xERP);
    std::vector<std::string> parametros_;
};

// The parameter list a connection is made with, from BancoLocal or (xERP) BancoERP.
std::vector<std::string> ParametrosConexao(bool xERP);

// The value of entry `nome` (matched without regard to case) of a parameter list, the
// text after its first "="; empty when there is no such entry.
std::string ValorParametro(const std::vector<std::string>& params, const std::string& nome);

// The waits on the ERP's server: 15 s to connect in all, 60 s for each answer. Tests divide
// them, and the ERP syncs' overall deadline, to see them pass without waiting minutes.
void DefinirEscalaPrazosErpParaTestes(long divisor);
long EscalaPrazosErp();
// The time connecting to the ERP's server may take, as the waits are now scaled.
int EsperaConexaoErpMs();

// Driver factories (store/SqliteDriver.cpp, store/FirebirdDriver.cpp). `params` is the
// parameter list; each raises EErro with the driver's message when it cannot open.
std::unique_ptr<IDriver> CriaDriverSQLite(const std::vector<std::string>& params);
// What the Firebird driver's transactions may do. Every one is read-committed (it sees what
// others committed before each statement) and never waits for a lock.
enum class TAcessoFirebird { SomenteLeitura, LeituraEscrita };
// `segura`: only SRP with wire encryption ([BANCO_ERP] CONEXAO_SEGURA=1).
std::unique_ptr<IDriver> CriaDriverFirebird(const std::vector<std::string>& params, TAcessoFirebird acesso,
                                            bool segura = false);
