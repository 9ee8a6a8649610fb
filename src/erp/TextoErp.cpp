#include "erp/TextoErp.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/Erro.h"
#include "platform/Regional.h"
#include "settings/Configuracao.h"

namespace {

using Tipo = TValorCampo::Tipo;

// Rounds the decimal number `digitos` x 10^escala to two decimals, half away from zero,
// and writes it with `separador`.
std::string DuasCasas(bool negativo, std::string digitos, int escala, char separador) {
    // Any scale a value of ours carries is within this; past it the digits would be made
    // without bound.
    if (escala < -ESCALA_DECIMAL_MAXIMA || escala > ESCALA_DECIMAL_MAXIMA)
        throw EErro("valor decimal com escala " + std::to_string(escala) + ", fora do intervalo possível");
    if (escala > -2) {
        digitos.append(static_cast<size_t>(escala + 2), '0');
    } else if (escala < -2) {
        const size_t corte = static_cast<size_t>(-escala - 2);
        if (digitos.size() < corte) digitos.insert(0, corte - digitos.size(), '0');
        const bool sobe = digitos[digitos.size() - corte] >= '5';
        digitos.resize(digitos.size() - corte);
        if (sobe) {
            size_t i = digitos.size();
            while (i > 0 && digitos[i - 1] == '9') digitos[--i] = '0';
            if (i == 0) digitos.insert(0, "1");
            else ++digitos[i - 1];
        }
    }
    if (digitos.size() < 3) digitos.insert(0, 3 - digitos.size(), '0');
    size_t zeros = 0;
    while (zeros + 3 < digitos.size() && digitos[zeros] == '0') ++zeros;
    digitos.erase(0, zeros);
    const bool zero = digitos.find_first_not_of('0') == std::string::npos;
    std::string t = (negativo && !zero) ? "-" : "";
    t += digitos.substr(0, digitos.size() - 2);
    t += separador;
    t += digitos.substr(digitos.size() - 2);
    return t;
}

std::string Magnitude(int64_t v) {
    uint64_t m = v < 0 ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    return std::to_string(m);
}

}  // namespace

// ---- values given as text -------------------------------------------------------------

namespace {

// Reads 1 to `max` digits at t[i]; false when there is none.
bool Digitos(std::string_view t, size_t& i, size_t max, int& valor, size_t& lidos) {
    valor = 0;
    lidos = 0;
    while (i < t.size() && lidos < max && t[i] >= '0' && t[i] <= '9') {
        valor = valor * 10 + (t[i] - '0');
        ++i;
        ++lidos;
    }
    return lidos > 0;
}

int DiasNoMes(int ano, int mes) {
    static const int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
    return mes == 2 && bissexto ? 29 : DIAS[mes - 1];
}

// A date as ERPs write it in text: year first ("2024-03-15", "2024/03/15", "2024.03.15") or
// day first ("15/03/2024", "15.03.2024", "15-03-2024"), the same separator twice, optionally
// followed by a time after a blank or a "T". `fim` is where the date ends.
bool DataDoTexto(std::string_view t, int& ano, int& mes, int& dia, size_t& fim) {
    size_t i = 0, n1, n2, n3;
    int a, b, c;
    if (!Digitos(t, i, 4, a, n1) || i >= t.size()) return false;
    const char sep = t[i];
    if (sep != '-' && sep != '/' && sep != '.') return false;
    ++i;
    if (!Digitos(t, i, 2, b, n2) || i >= t.size() || t[i] != sep) return false;
    ++i;
    if (!Digitos(t, i, 4, c, n3)) return false;
    if (n1 == 4 && n3 <= 2) {
        ano = a, mes = b, dia = c;
    } else if (n1 <= 2 && n3 == 4) {
        dia = a, mes = b, ano = c;
    } else {
        return false;
    }
    if (i < t.size() && t[i] != ' ' && t[i] != 'T') return false;
    fim = i;
    return ano >= 1 && mes >= 1 && mes <= 12 && dia >= 1 && dia <= DiasNoMes(ano, mes);
}

// A time of day: "h:mm", "hh:mm", "hh:mm:ss", with any fraction of a second after "." or
// ","; when a date comes first, the time after it.
bool HoraDoTexto(std::string_view t, int& hora, int& minuto, int& segundo) {
    int a, m, d;
    size_t fimData;
    if (DataDoTexto(t, a, m, d, fimData)) {
        t.remove_prefix(fimData);
        while (!t.empty() && (t.front() == ' ' || t.front() == 'T')) t.remove_prefix(1);
    }
    size_t i = 0, n;
    if (!Digitos(t, i, 2, hora, n) || i >= t.size() || t[i] != ':') return false;
    ++i;
    if (!Digitos(t, i, 2, minuto, n) || n != 2) return false;
    segundo = 0;
    if (i < t.size() && t[i] == ':') {
        ++i;
        if (!Digitos(t, i, 2, segundo, n) || n != 2) return false;
        if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
            ++i;
            int fracao;
            if (!Digitos(t, i, 9, fracao, n)) return false;
        }
    }
    return i == t.size() && hora <= 23 && minuto <= 59 && segundo <= 59;
}

// A plain decimal: optional sign, digits, at most one "." or "," and the fraction's digits.
bool DecimalDoTexto(std::string_view t, bool& negativo, std::string& digitos, int& escala) {
    size_t i = 0;
    negativo = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negativo = t[i++] == '-';
    digitos.clear();
    escala = 0;
    bool separador = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            digitos += c;
            if (separador) --escala;
        } else if ((c == '.' || c == ',') && !separador) {
            separador = true;
        } else {
            return false;
        }
    }
    // Beyond 18 digits the amount would not fit the scaled integer.
    return !digitos.empty() && digitos.size() <= 18;
}

bool Textual(const TValorCampo& v) { return v.tipo == Tipo::Texto; }

// The readings themselves: nothing for a value that cannot be read.
std::optional<std::string> LeData(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    int ano, mes, dia;
    if (v.tipo == Tipo::Nulo) return "";
    if (v.tipo == Tipo::Data || v.tipo == Tipo::DataHora) {
        ano = v.ano, mes = v.mes, dia = v.dia;
    } else if (Textual(v)) {
        const std::string t = Aparado(v.texto);
        size_t fim;
        if (t.empty()) return "";
        if (!DataDoTexto(t, ano, mes, dia, fim)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", ano, mes, dia);
    return std::string(b);
}

std::optional<std::string> LeHora(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    int hora, minuto, segundo;
    if (v.tipo == Tipo::Nulo) return "";
    if (v.tipo == Tipo::Hora || v.tipo == Tipo::DataHora) {
        hora = v.hora, minuto = v.minuto, segundo = v.segundo;
    } else if (Textual(v)) {
        const std::string t = Aparado(v.texto);
        if (t.empty()) return "";
        if (!HoraDoTexto(t, hora, minuto, segundo)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    const char sep = FormatoRegional().separadorHora;
    char b[32];
    std::snprintf(b, sizeof b, "%02d%c%02d%c%02d", hora, sep, minuto, sep, segundo);
    return std::string(b);
}

std::optional<int64_t> LeInteiro(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    switch (v.tipo) {
    case Tipo::Nulo:
        return 0;
    case Tipo::Inteiro:
    case Tipo::Real:
        return campo.AsInteger();
    case Tipo::Decimal:
        // DECFLOAT's NaN and infinities, and decimals past 64 bits, are no whole number.
        try {
            return campo.AsInteger();
        } catch (const EErro&) {
            return std::nullopt;
        }
    case Tipo::Texto: {
        const std::string t = Aparado(v.texto);
        if (t.empty()) return 0;
        int64_t r = 0;
        const char* ini = t.data() + (t[0] == '+' ? 1 : 0);
        const auto res = std::from_chars(ini, t.data() + t.size(), r);
        if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
        return r;
    }
    default:
        return std::nullopt;
    }
}

// An amount as an exact decimal; a binary fraction is handed back as Real.
std::optional<TValorCampo> LeValor(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    switch (v.tipo) {
    case Tipo::Nulo:
    case Tipo::Inteiro:
    case Tipo::Real:
        return v;
    case Tipo::Decimal:
        // An amount goes as a JSON number, which has no NaN or infinity, nor any value past
        // the double's range: such a DECFLOAT is no amount.
        if (v.especial != TValorCampo::Especial::Nenhum) return std::nullopt;
        try {
            (void)TCampo(&v).AsFloat();
        } catch (const EErro&) {
            return std::nullopt;
        }
        return v;
    case Tipo::Texto: {
        const std::string t = Aparado(v.texto);
        TValorCampo r;
        if (t.empty()) return r;  // Nulo
        bool negativo;
        std::string digitos;
        if (!DecimalDoTexto(t, negativo, digitos, r.escala)) return std::nullopt;
        r.tipo = Tipo::Decimal;
        r.inteiro = std::stoll(digitos) * (negativo ? -1 : 1);
        return r;
    }
    default:
        return std::nullopt;
    }
}

// What the column held, fit for one log line.
std::string Amostra(const TCampo& campo) {
    std::string texto;
    try {
        texto = campo.AsString();
    } catch (const EErro&) {
        texto = "(decimal de escala impossível)";
    }
    std::string t = TrechoUtf8(Aparado(texto), 0, 40);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return t;
}

template <class T>
T OuErro(std::optional<T> v, const TCampo& campo, const char* tipo) {
    if (!v) throw EErro(std::string("coluna de ") + tipo + " com valor que nao e " + tipo + ": " + Amostra(campo));
    return std::move(*v);
}

}  // namespace

std::string DataErp(const TCampo& campo) { return OuErro(LeData(campo), campo, "data"); }

std::string HoraErp(const TCampo& campo) { return OuErro(LeHora(campo), campo, "hora"); }

std::string TextoErp(const TCampo& campo) { return Aparado(campo.AsString()); }

int64_t InteiroErp(const TCampo& campo) { return OuErro(LeInteiro(campo), campo, "numero"); }

double ValorErp(const TCampo& campo) {
    const TValorCampo v = OuErro(LeValor(campo), campo, "valor");
    return TCampo(&v).AsFloat();
}

namespace {
// A value already read, with two decimal places.
std::string DuasCasasDoValor(const TValorCampo& v) {
    const char sep = FormatoRegional().separadorDecimal;
    switch (v.tipo) {
    case Tipo::Nulo:
        return DuasCasas(false, "0", 0, sep);
    case Tipo::Inteiro:
        return DuasCasas(v.inteiro < 0, Magnitude(v.inteiro), 0, sep);
    case Tipo::Decimal: {
        TPartesDecimal p = PartesDecimal(v);
        return DuasCasas(p.negativo, std::move(p.digitos), p.escala, sep);
    }
    default: {
        // A binary fraction: fifteen significant digits, the precision an amount has.
        const double x = v.real;
        char b[64];
        std::snprintf(b, sizeof b, "%.14e", x);
        std::string s = b;  // [-]d.dddddddddddddde[+-]xx
        const bool negativo = s[0] == '-';
        if (negativo) s.erase(0, 1);
        const size_t e = s.find('e');
        if (e == std::string::npos) throw EErro("valor nao numerico: " + s);  // inf, nan
        const int expoente = std::atoi(s.c_str() + e + 1);
        std::string digitos = s.substr(0, 1) + s.substr(2, e - 2);
        return DuasCasas(negativo, digitos, expoente - 14, sep);
    }
    }
}
}  // namespace

std::string DuasCasasErp(const TCampo& campo) { return DuasCasasDoValor(OuErro(LeValor(campo), campo, "valor")); }

size_t CaracteresUtf8(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string TrechoUtf8(const std::string& s, size_t inicio, size_t n) {
    size_t i = 0, car = 0, de = std::string::npos;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (car == inicio) de = i;
        if (car == inicio + n) break;
        ++car;
    }
    if (de == std::string::npos) return "";
    return s.substr(de, i - de);
}

// ---- TLeitorErp -------------------------------------------------------------------------

void TLeitorErp::Ilegivel(const TCampo& campo, const char* coluna) {
    if (ilegiveis_++ > 0) return;
    saida_.Erro("VALOR ILEGIVEL NO ERP: coluna " + std::string(coluna) + " = '" + Amostra(campo) +
                "' tomada como ausente; a sincronizacao segue (outros valores ilegiveis desta rodada nao se "
                "repetem no log).");
}

std::string TLeitorErp::Data(const TCampo& campo, const char* coluna) {
    if (auto v = LeData(campo)) return std::move(*v);
    Ilegivel(campo, coluna);
    return "";
}

std::string TLeitorErp::Hora(const TCampo& campo, const char* coluna) {
    if (auto v = LeHora(campo)) return std::move(*v);
    Ilegivel(campo, coluna);
    return "";
}

int64_t TLeitorErp::Inteiro(const TCampo& campo, const char* coluna) {
    if (auto v = LeInteiro(campo)) return *v;
    Ilegivel(campo, coluna);
    return 0;
}

double TLeitorErp::Valor(const TCampo& campo, const char* coluna) {
    if (auto v = LeValor(campo)) return TCampo(&*v).AsFloat();
    Ilegivel(campo, coluna);
    return 0;
}

std::string TLeitorErp::DuasCasas(const TCampo& campo, const char* coluna) {
    if (auto v = LeValor(campo)) return DuasCasasDoValor(*v);
    Ilegivel(campo, coluna);
    return DuasCasasDoValor(TValorCampo());
}
