#include "erp/TextoErp.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Erro.h"
#include "platform/Regional.h"
#include "settings/Configuracao.h"

namespace {

using Tipo = TValorCampo::Tipo;

// Rounds the decimal number `digitos` x 10^escala to two decimals, half away from zero,
// and writes it with `separador`.
std::string DuasCasas(bool negativo, std::string digitos, int escala, char separador) {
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

std::string DataErp(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    if (v.tipo == Tipo::Nulo) return "";
    if (v.tipo != Tipo::Data && v.tipo != Tipo::DataHora)
        throw EErro("coluna de data com valor que nao e data: " + campo.AsString());
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", v.ano, v.mes, v.dia);
    return b;
}

std::string HoraErp(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    if (v.tipo == Tipo::Nulo) return "";
    if (v.tipo != Tipo::Hora && v.tipo != Tipo::DataHora)
        throw EErro("coluna de hora com valor que nao e hora: " + campo.AsString());
    const char sep = FormatoRegional().separadorHora;
    char b[32];
    std::snprintf(b, sizeof b, "%02d%c%02d%c%02d", v.hora, sep, v.minuto, sep, v.segundo);
    return b;
}

std::string TextoErp(const TCampo& campo) { return Aparado(campo.AsString()); }

double ValorErp(const TCampo& campo) { return campo.AsFloat(); }

std::string DuasCasasErp(const TCampo& campo) {
    const TValorCampo& v = campo.Valor();
    const char sep = FormatoRegional().separadorDecimal;
    switch (v.tipo) {
    case Tipo::Nulo:
        return DuasCasas(false, "0", 0, sep);
    case Tipo::Inteiro:
        return DuasCasas(v.inteiro < 0, Magnitude(v.inteiro), 0, sep);
    case Tipo::Decimal:
        return DuasCasas(v.inteiro < 0, Magnitude(v.inteiro), v.escala, sep);
    default: {
        // A binary fraction: fifteen significant digits, the precision an amount has.
        const double x = campo.AsFloat();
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
