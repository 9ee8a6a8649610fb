/*
 * Runs SQL through the driver a connection was made with and turns the typed values that come back
 * into text or numbers. A TConnection builds its parameter list from the settings, picks the
 * driver by DriverID and owns it; its TQuery reaches that driver through a reference to the
 * connection's pointer. Open takes a cursor and fetches the first row, Next moves along a buffer
 * of rows, and FieldByName gives a TCampo pointing into the front row, so a field must be read
 * before Next or Close drops that row.
 */
#include "store/Connection.h"
#include "platform/Texto.h"
#include <charconv>
#include <cstdio>
#include <type_traits>
#include "platform/Erro.h"
#include "settings/Configuracao.h"

namespace {

std::string DataTexto(const TValorCampo& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", v.ano, v.mes, v.dia);
    return b;
}

std::string HoraTexto(const TValorCampo& v) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", v.hora, v.minuto, v.segundo);
    return b;
}

// A decimal in plain decimal: 1250 with scale -2 reads "12.50", 5 with scale 2 "500"; zero
// has no sign.
std::string DecimalTexto(const TPartesDecimal& p) {
    const std::string& digitos = p.digitos;
    const bool zero = digitos.find_first_not_of('0') == std::string::npos;
    std::string r = p.negativo && !zero ? "-" : "";
    if (p.escala >= 0) {
        r += digitos;
        // Zero stays "0" under a positive scale instead of growing into "000".
        if (!zero) r.append(static_cast<size_t>(p.escala), '0');
        return r;
    }
    const size_t casas = static_cast<size_t>(-p.escala);
    r.reserve(digitos.size() + casas + 3);
    // With no digit left for the whole part, zeros fill the gap after the point: 5 with scale -2
    // gives "0." + "0" + "5", and 0 with scale -2 reads "0.00".
    if (digitos.size() <= casas) {
        r.append("0.");
        r.append(casas - digitos.size(), '0');
        r.append(digitos);
    } else {
        r.append(digitos, 0, digitos.size() - casas);
        r.push_back('.');
        r.append(digitos, digitos.size() - casas, casas);
    }
    return r;
}

std::string EspecialTexto(const TValorCampo& v) {
    switch (v.especial) {
    case TValorCampo::Especial::NaN: return "NaN";
    case TValorCampo::Especial::SNaN: return "sNaN";
    case TValorCampo::Especial::Infinito: return v.negativo ? "-Infinity" : "Infinity";
    case TValorCampo::Especial::Nenhum: break;
    }
    return "";
}

// A decimal as a number of type T: a double correctly rounded from its digits (0 when it is
// too small for one, an error when too large); an integer without its fraction (toward zero),
// an error when it does not fit.
template <typename T>
T NumeroDecimal(const TValorCampo& v, const char* nome) {
    if (v.especial != TValorCampo::Especial::Nenhum)
        throw EErro("o valor " + EspecialTexto(v) + " não é um valor " + nome);
    const TPartesDecimal p = PartesDecimal(v);
    if constexpr (std::is_floating_point_v<T>) {
        // The digits and the exponent are parsed in one go, -1250 with scale -2 as "-1250e-2", so
        // rounding happens once; multiplying by a power of ten would round again.
        const std::string t = (p.negativo ? "-" : "") + p.digitos + "e" + std::to_string(p.escala);
        T r = 0;
        const auto res = std::from_chars(t.data(), t.data() + t.size(), r);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small alike and leaves r untouched. The
            // position of the decimal point tells them apart: 1e400 gives 1 + 400 > 0 and raises,
            // 1e-400 gives 1 - 400 < 0 and becomes a signed zero.
            if (static_cast<int64_t>(p.digitos.size()) + p.escala > 0)
                throw EErro("o valor " + DecimalTexto(p).substr(0, 40) + "... é grande demais para um valor " + nome);
            return p.negativo ? -T(0) : T(0);
        }
        if (res.ec != std::errc()) throw EErro("o campo não é um valor " + std::string(nome));
        return r;
    } else {
        std::string inteiros = p.digitos;
        if (p.escala >= 0) {
            // No uint64_t has more than 20 digits, so this bounds the string before the zeros are
            // appended.
            if (inteiros.size() + static_cast<size_t>(p.escala) > 20)
                throw EErro("o valor " + DecimalTexto(p).substr(0, 40) + " não cabe num valor " + nome);
            inteiros.append(static_cast<size_t>(p.escala), '0');
        } else {
            const size_t casas = static_cast<size_t>(-p.escala);
            // Cutting digits truncates toward zero: 1250 with scale -2 keeps "12", and 5 with
            // scale -2 has nothing left and becomes "0".
            inteiros = inteiros.size() > casas ? inteiros.substr(0, inteiros.size() - casas) : "0";
        }
        uint64_t m = 0;
        const auto res = std::from_chars(inteiros.data(), inteiros.data() + inteiros.size(), m);
        // The negative side reaches one further than the positive: 2^63 is allowed only with a
        // minus sign, as INT64_MIN.
        const uint64_t limite = p.negativo ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        if (res.ec != std::errc() || m > limite)
            throw EErro("o valor " + DecimalTexto(p).substr(0, 40) + " não cabe num valor " + nome);
        // Negated while still unsigned, because 2^63 has no positive int64_t to negate.
        return p.negativo ? static_cast<T>(~m + 1) : static_cast<T>(m);
    }
}

// The value as a number of type T, in T's own arithmetic (an integer drops a decimal's
// fraction); a text must be the whole number. `nome` names the kind in the messages.
template <typename T>
T Numero(const TValorCampo& v, const char* nome) {
    switch (v.tipo) {
        case TValorCampo::Tipo::Nulo: return 0;
        case TValorCampo::Tipo::Inteiro: return static_cast<T>(v.inteiro);
        case TValorCampo::Tipo::Decimal: return NumeroDecimal<T>(v, nome);
        case TValorCampo::Tipo::Real: return static_cast<T>(v.real);
        case TValorCampo::Tipo::Texto: {
            T r = 0;
            const char* ini = v.texto.data();
            const char* fim = ini + v.texto.size();
            // from_chars skips no blanks and stops at the first character it cannot use, so the
            // end pointer is checked too: "12 " raises, and so does "12.5" asked as an integer,
            // though a Decimal 12.5 gives 12.
            auto res = std::from_chars(ini, fim, r);
            if (v.texto.empty() || res.ec != std::errc() || res.ptr != fim)
                throw EErro("'" + v.texto + "' não é um valor " + nome + " válido");
            return r;
        }
        default:
            throw EErro(std::string("o campo não é um valor ") + nome);
    }
}

}  // namespace

// ---- TCampo ---------------------------------------------------------------------------

TPartesDecimal PartesDecimal(const TValorCampo& v) {
    // Checked before anything negates the scale or writes that many zeros, so DecimalTexto's
    // output stays bounded.
    if (v.escala < -ESCALA_DECIMAL_MAXIMA || v.escala > ESCALA_DECIMAL_MAXIMA)
        throw EErro("valor decimal com escala " + std::to_string(v.escala) + ", fora do intervalo possível");
    TPartesDecimal p;
    p.escala = v.escala;
    // Non-empty `digitos` win over `inteiro`, and only then does `negativo` count; otherwise the
    // sign comes from `inteiro` itself.
    if (!v.digitos.empty()) {
        p.negativo = v.negativo;
        p.digitos = v.digitos;
    } else {
        p.negativo = v.inteiro < 0;
        // The magnitude in unsigned arithmetic: INT64_MIN has none signed.
        const uint64_t m = p.negativo ? ~static_cast<uint64_t>(v.inteiro) + 1 : static_cast<uint64_t>(v.inteiro);
        p.digitos = std::to_string(m);
    }
    return p;
}

// Looks at the type without going through Valor(), so asking for null does not load a deferred
// text.
bool TCampo::IsNull() const { return v_->tipo == TValorCampo::Tipo::Nulo; }

std::string TCampo::AsString() const {
    // Valor() loads a deferred text on the first read, which needs the query still open.
    const TValorCampo& v = Valor();
    switch (v.tipo) {
        case TValorCampo::Tipo::Nulo: return "";
        case TValorCampo::Tipo::Inteiro: return std::to_string(v.inteiro);
        case TValorCampo::Tipo::Decimal:
            if (v.especial != TValorCampo::Especial::Nenhum) return EspecialTexto(v);
            return DecimalTexto(PartesDecimal(v));
        case TValorCampo::Tipo::Real: {
            char b[64];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double; 64 bytes are ample for it.
            auto r = std::to_chars(b, b + sizeof b, v.real);
            return std::string(b, r.ptr);
        }
        case TValorCampo::Tipo::Texto: return v.texto;
        case TValorCampo::Tipo::Data: return DataTexto(v);
        case TValorCampo::Tipo::Hora: return HoraTexto(v);
        case TValorCampo::Tipo::DataHora: return DataTexto(v) + " " + HoraTexto(v);
    }
    return "";
}

int64_t TCampo::AsInteger() const { return Numero<int64_t>(Valor(), "inteiro"); }

double TCampo::AsFloat() const { return Numero<double>(Valor(), "numérico"); }

// ---- TQuery ---------------------------------------------------------------------------

IDriver& TQuery::Driver() const {
    // Tested at each use, because the query is bound to the connection's pointer while that is
    // still null.
    if (!driver_) throw EErro("consulta sem conexão aberta");
    return *driver_;
}

void TQuery::ParamByName(const std::string& nome, const std::string& valor) {
    // A name set again, in whatever case, replaces its value. Nothing here clears the list, so
    // values carry over to later statements, even after Close or a new SQL text.
    for (auto& p : params_)
        if (IguaisSemCaixa(p.first, nome)) {
            p.second = valor;
            return;
        }
    params_.emplace_back(nome, valor);
}

void TQuery::ExecSQL() {
    Close();
    Driver().Executar(SQL, params_);
}

void TQuery::Open() {
    Close();
    cursor_ = Driver().Abrir(SQL, params_);
    colunas_ = cursor_->Colunas();
    fimCursor_ = false;
    // The first row is fetched now because Eof only looks at whether the buffer is empty.
    Busca();
}

void TQuery::Close() {
    cursor_.reset();
    colunas_.clear();
    buffer_.clear();
    consumidas_ = 0;
    fimCursor_ = true;
}

// Fetches one more row to the back of the buffer; false at the end of the cursor.
bool TQuery::Busca() {
    // Once the end was seen the cursor is not asked again, so RecordCount and Next may call this
    // freely.
    if (fimCursor_ || !cursor_) return false;
    std::vector<TValorCampo> linha;
    if (!cursor_->Proxima(linha)) {
        fimCursor_ = true;
        return false;
    }
    // Adding at the back of a deque leaves references to its other rows valid, so a TCampo on the
    // current row survives RecordCount.
    buffer_.push_back(std::move(linha));
    return true;
}

bool TQuery::Eof() const { return buffer_.empty(); }

void TQuery::Next() {
    if (buffer_.empty()) return;
    buffer_.pop_front();
    ++consumidas_;
    // Rows that RecordCount already fetched are used up before the cursor is asked for more.
    if (buffer_.empty()) Busca();
}

int TQuery::RecordCount() {
    while (Busca()) {
    }
    // After three Next calls on ten rows, 3 stepped past plus 7 buffered gives 10; the current row
    // does not move.
    return consumidas_ + static_cast<int>(buffer_.size());
}

TCampo TQuery::FieldByName(const std::string& nome) const {
    for (size_t i = 0; i < colunas_.size(); ++i) {
        // When two columns share a name, the first one is returned.
        if (!IguaisSemCaixa(colunas_[i], nome)) continue;
        if (buffer_.empty()) throw EErro("campo '" + nome + "': a consulta não está numa linha");
        return TCampo(&buffer_.front()[i]);
    }
    throw EErro("campo '" + nome + "' não encontrado");
}

// ---- TConnection ----------------------------------------------------------------------

std::string ValorParametro(const std::vector<std::string>& params, const std::string& nome) {
    for (const auto& p : params) {
        // Only the first "=" separates, so a value may contain more: "Password=a=b" gives "a=b".
        const size_t igual = p.find('=');
        if (igual == std::string::npos) continue;
        if (IguaisSemCaixa(p.substr(0, igual), nome)) return p.substr(igual + 1);
    }
    return "";
}

std::vector<std::string> ParametrosConexao(bool xERP) {
    if (xERP) {
        return {"DriverID=FB",
                "Server=" + BancoERP.Server,
                "Port=" + BancoERP.Port,
                "Database=" + BancoERP.Database,
                "User_Name=" + BancoERP.User,
                "Password=" + BancoERP.Password};
    }
    return {"DriverID=" + BancoLocal.DriverID,
            "Server=" + BancoLocal.Server,
            "Port=" + BancoLocal.Port,
            "Database=" + BancoLocal.Database,
            "CharacterSet=utf8",
            "User_Name=" + BancoLocal.User,
            "Password=" + BancoLocal.Password};
}

// The object is built directly in the caller's variable. It cannot be copied, and must not be,
// since Query refers to the driver_ of this very object.
TConnection TConnection::Local() { return TConnection(false); }

TConnection TConnection::Erp() { return TConnection(true); }

TConnection::TConnection(bool xERP) : Query(driver_) {
    parametros_ = ParametrosConexao(xERP);

    // Driver ids are matched without regard to case, as the data-access layer does.
    const std::string id = ValorParametro(parametros_, "DriverID");
    // Held by a unique_ptr until the end: the destructor does not run when a constructor throws,
    // so driver_ takes ownership only once nothing more can fail.
    std::unique_ptr<IDriver> driver;
    if (id.empty())
        throw EErro("Conexão não criada: driver de banco de dados não informado (DriverID vazio).");
    else if (IguaisSemCaixa(id, "SQLite"))
        driver = CriaDriverSQLite(parametros_);
    else if (IguaisSemCaixa(id, "FB"))
        // The ERP is only ever read: its tables are the ERP's.
        driver = CriaDriverFirebird(parametros_, xERP ? TAcessoFirebird::SomenteLeitura
                                                      : TAcessoFirebird::LeituraEscrita,
                                    xERP && BancoERP.ConexaoSegura == "1");
    else
        throw EErro("Conexão não criada: driver de banco de dados desconhecido \"" + id +
                    "\" (use \"SQLite\" ou \"FB\").");
    if (!driver) throw EErro("Conexão não criada: o driver \"" + id + "\" não abriu a conexão.");
    driver_ = driver.release();
}

TConnection::~TConnection() {
    // The cursor goes before the connection it reads from.
    Query.Close();
    delete driver_;
    driver_ = nullptr;
}

// The default for drivers that do not override it, so a caller gets an exception and never a null
// statement.
std::unique_ptr<IComando> IDriver::Preparar(const std::string&) {
    throw EErro("Este driver não oferece comandos preparados.");
}

std::unique_ptr<IComando> TConnection::Preparar(const std::string& sql) {
    if (!driver_) throw EErro("consulta sem conexão aberta");
    return driver_->Preparar(sql);
}
