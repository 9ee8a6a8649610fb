// Firebird 4.0's exact numbers over arbitrary bits: the input's first byte chooses INT128 (with
// a scale), DECFLOAT(16) or DECFLOAT(34); the next 16 bytes are the value as the wire carries
// it (big-endian halves, high first; DECFLOAT(16) takes the first 8).
//
// What must hold. INT128: the digits and sign equal libtommath's reading of the same
// two's-complement bits (a model that shares no code), and the value read back from its text
// gives the same bits. DECFLOAT: the specials are exactly the combination fields 11110
// (infinity) and 11111 (NaN, signalling when the next bit is set); otherwise the coefficient
// has at most 16 or 34 digits and no leading zero, the exponent lies in the format's range,
// and encoding the value again with IEEE 754's DPD table (written here from the standard)
// and decoding it gives the same value, with the same bits when every declet of the input was
// canonical. Through TCampo: the text reads back as the same number, a double from it is
// strtod's correctly rounded one (or an error when past the double's range), the two-decimal
// text never fails for a finite value, and a special reads as its word and never as a number.
#include <tommath.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "erp/TextoErp.h"
#include "firebird/NumerosFb.h"
#include "platform/Erro.h"
#include "store/Connection.h"

namespace {

void Ok(mp_err e) {
    if (e != MP_OKAY) std::abort();
}

uint64_t Grande(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

std::string Modelo128(uint64_t alto, uint64_t baixo, bool& negativo) {
    mp_int a, t;
    Ok(mp_init_multi(&a, &t, nullptr));
    mp_set_u64(&a, alto);
    Ok(mp_mul_2d(&a, 64, &a));
    mp_set_u64(&t, baixo);
    Ok(mp_add(&a, &t, &a));
    negativo = (alto >> 63) != 0;
    if (negativo) {  // the two's complement: value - 2^128
        Ok(mp_2expt(&t, 128));
        Ok(mp_sub(&a, &t, &a));
        Ok(mp_abs(&a, &a));
    }
    char b[64];
    Ok(mp_to_radix(&a, b, sizeof b, nullptr, 10));
    mp_clear_multi(&a, &t, nullptr);
    return b;
}

// IEEE 754's DPD encoding of three digits, from its table.
uint32_t Declet(int n) {
    const int d1 = n / 100, d2 = n / 10 % 10, d3 = n % 10;
    const auto bit = [](int d, int i) { return static_cast<uint32_t>((d >> i) & 1); };
    const uint32_t a = bit(d1, 3), b = bit(d1, 2), c = bit(d1, 1), d = bit(d1, 0);
    const uint32_t e = bit(d2, 3), f = bit(d2, 2), g = bit(d2, 1), h = bit(d2, 0);
    const uint32_t i = bit(d3, 3), j = bit(d3, 2), k = bit(d3, 1), m = bit(d3, 0);
    uint32_t r = 0;
    const auto poe = [&r](std::initializer_list<uint32_t> l) {
        for (uint32_t v : l) r = (r << 1) | v;
    };
    switch (a * 4 + e * 2 + i) {
    case 0: poe({b, c, d, f, g, h, 0, j, k, m}); break;
    case 1: poe({b, c, d, f, g, h, 1, 0, 0, m}); break;
    case 2: poe({b, c, d, j, k, h, 1, 0, 1, m}); break;
    case 3: poe({b, c, d, 1, 0, h, 1, 1, 1, m}); break;
    case 4: poe({j, k, d, f, g, h, 1, 1, 0, m}); break;
    case 5: poe({f, g, d, 0, 1, h, 1, 1, 1, m}); break;
    case 6: poe({j, k, d, 0, 0, h, 1, 1, 1, m}); break;
    default: poe({0, 0, d, 1, 1, h, 1, 1, 1, m}); break;
    }
    return r;
}

// A finite value in the format of k bits (64 or 128), canonical.
void Codifica(const TDecimalFb& v, int k, uint64_t& alto, uint64_t& baixo) {
    const int w = k == 64 ? 8 : 12, declets = k == 64 ? 5 : 11, vies = k == 64 ? 398 : 6176;
    const int p = 3 * declets + 1;
    const std::string d = std::string(static_cast<size_t>(p) - v.digitos.size(), '0') + v.digitos;
    const uint32_t e = static_cast<uint32_t>(v.expoente + vies);
    const uint32_t msd = static_cast<uint32_t>(d[0] - '0');
    uint32_t g;
    if (msd < 8) g = ((e >> w) << 3) | msd;
    else g = 0x18 | ((e >> w) << 1) | (msd - 8);
    alto = baixo = 0;
    const auto poe = [&](int pos, int n, uint64_t val) {
        for (int i = 0; i < n; ++i) {
            if (!((val >> i) & 1)) continue;
            const int b = pos + i;
            if (b >= 64) alto |= uint64_t{1} << (b - 64);
            else baixo |= uint64_t{1} << b;
        }
    };
    poe(k - 1, 1, v.negativo ? 1 : 0);
    poe(k - 6, 5, g);
    poe(k - 6 - w, w, e & ((1u << w) - 1));
    for (int i = 0; i < declets; ++i) {
        const size_t ini = static_cast<size_t>(p - 3 * (i + 1));
        poe(10 * i, 10, Declet(std::stoi(d.substr(ini, 3))));
    }
}

bool Canonico(uint32_t declet) {
    const int n = DigitosDeclet(declet);
    return Declet(n) == (declet & 0x3FF);
}

// Digits and exponent without leading or trailing zeros ("0" for zero).
std::string Normal(std::string d, long e) {
    const size_t i = d.find_first_not_of('0');
    if (i == std::string::npos) return "0";
    d.erase(0, i);
    while (d.back() == '0') {
        d.pop_back();
        ++e;
    }
    return d + "E" + std::to_string(e);
}

bool Iguais(const TDecimalFb& a, const TDecimalFb& b) {
    return a.especial == b.especial && a.negativo == b.negativo && a.digitos == b.digitos && a.expoente == b.expoente;
}

void PeloCampo(const TDecimalFb& d) {
    TValorCampo v;
    v.tipo = TValorCampo::Tipo::Decimal;
    v.negativo = d.negativo;
    v.digitos = d.digitos;
    v.escala = d.expoente;
    switch (d.especial) {
    case TDecimalFb::Especial::Nenhum: break;
    case TDecimalFb::Especial::NaN: v.especial = TValorCampo::Especial::NaN; break;
    case TDecimalFb::Especial::SNaN: v.especial = TValorCampo::Especial::SNaN; break;
    case TDecimalFb::Especial::Infinito: v.especial = TValorCampo::Especial::Infinito; break;
    }
    const TCampo campo(&v);
    const std::string texto = campo.AsString();
    if (v.especial != TValorCampo::Especial::Nenhum) {
        if (texto != "NaN" && texto != "sNaN" && texto != "Infinity" && texto != "-Infinity") std::abort();
        bool erro = false;
        try {
            (void)campo.AsFloat();
        } catch (const EErro&) {
            erro = true;
        }
        if (!erro) std::abort();
        return;
    }
    // The text is the same number: its digits, with the point where the scale puts it.
    bool negativo = false;
    std::string digitos;
    long expoente = 0;
    bool ponto = false;
    for (char c : texto) {
        if (c == '-') negativo = true;
        else if (c == '.') ponto = true;
        else if (c >= '0' && c <= '9') {
            digitos += c;
            if (ponto) --expoente;
        } else std::abort();
    }
    const bool zero = d.digitos == "0";
    if (negativo != (d.negativo && !zero)) std::abort();
    if (Normal(digitos, expoente) != Normal(d.digitos, d.expoente)) std::abort();
    // A double, as strtod rounds the same digits.
    const std::string cientifico = (d.negativo ? "-" : "") + d.digitos + "e" + std::to_string(d.expoente);
    const double modelo = std::strtod(cientifico.c_str(), nullptr);
    bool erro = false;
    try {
        const double r = campo.AsFloat();
        if (r != modelo) std::abort();  // -0 == 0
    } catch (const EErro&) {
        erro = true;
    }
    if (erro != std::isinf(modelo)) std::abort();
    // Two decimals for every amount a double can carry; the others are unreadable amounts.
    erro = false;
    try {
        (void)DuasCasasErp(campo);
    } catch (const EErro&) {
        erro = true;
    }
    if (erro != std::isinf(modelo)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 17) return 0;
    const uint64_t alto = Grande(data + 1), baixo = Grande(data + 9);
    switch (data[0] % 3) {
    case 0: {
        const TDecimalFb d = DecimalDeInt128(alto, baixo);
        bool negativo;
        if (d.digitos != Modelo128(alto, baixo, negativo) || d.negativo != negativo || d.expoente != 0 ||
            d.especial != TDecimalFb::Especial::Nenhum)
            std::abort();
        // Read back from its text, the same bits.
        uint64_t a = 0, b = 0;
        for (char c : d.digitos) {
            // (a:b) = (a:b) * 10 + digit, in 32-bit pieces
            uint64_t partes[4] = {a >> 32, a & 0xFFFFFFFFu, b >> 32, b & 0xFFFFFFFFu};
            uint64_t vai = static_cast<uint64_t>(c - '0');
            for (int i = 3; i >= 0; --i) {
                const uint64_t t = partes[i] * 10 + vai;
                partes[i] = t & 0xFFFFFFFFu;
                vai = t >> 32;
            }
            a = (partes[0] << 32) | partes[1];
            b = (partes[2] << 32) | partes[3];
        }
        if (d.negativo) {
            a = ~a;
            b = ~b + 1;
            if (b == 0) ++a;
        }
        if (a != alto || b != baixo) std::abort();
        // With a column's scale, as the driver gives it.
        TDecimalFb comEscala = d;
        comEscala.expoente = static_cast<int8_t>(data[0]) % 39;
        PeloCampo(comEscala);
        return 0;
    }
    default: {
        const int k = data[0] % 3 == 1 ? 64 : 128;
        const uint64_t a = k == 64 ? 0 : alto, b = k == 64 ? alto : baixo;
        const TDecimalFb d = k == 64 ? DecimalDeDecFloat16(b) : DecimalDeDecFloat34(a, b);
        const uint32_t g = static_cast<uint32_t>((k == 64 ? b >> 58 : a >> 58) & 0x1F);
        const bool sinal = ((k == 64 ? b : a) >> 63) != 0;
        const bool seguinte = (((k == 64 ? b : a) >> 57) & 1) != 0;
        using E = TDecimalFb::Especial;
        const E esperado = g == 0x1E ? E::Infinito : g == 0x1F ? (seguinte ? E::SNaN : E::NaN) : E::Nenhum;
        if (d.especial != esperado || d.negativo != sinal) std::abort();
        if (d.especial == E::Nenhum) {
            const size_t p = k == 64 ? 16 : 34;
            const int emin = k == 64 ? -398 : -6176, emax = k == 64 ? 369 : 6111;
            if (d.digitos.empty() || d.digitos.size() > p || (d.digitos.size() > 1 && d.digitos[0] == '0')) std::abort();
            if (d.expoente < emin || d.expoente > emax) std::abort();
            uint64_t a2, b2;
            Codifica(d, k, a2, b2);
            const TDecimalFb de2 = k == 64 ? DecimalDeDecFloat16(b2) : DecimalDeDecFloat34(a2, b2);
            if (!Iguais(d, de2)) std::abort();
            bool canonico = true;
            for (int i = 0; i < (k == 64 ? 5 : 11); ++i) {
                const int pos = 10 * i;
                const uint32_t declet = static_cast<uint32_t>(
                    pos >= 64 ? a >> (pos - 64) : (pos + 10 <= 64 ? b >> pos : (b >> pos) | (a << (64 - pos)))) & 0x3FF;
                canonico = canonico && Canonico(declet);
            }
            if (canonico && (a2 != a || b2 != b)) std::abort();
        }
        PeloCampo(d);
        return 0;
    }
    }
}
