/*
 * Checks the conversions from Firebird's raw numeric and time values to decimal digits and local
 * time. The 128-bit integer and DECFLOAT tests feed fixed bit patterns to the decoders and compare
 * the results as text, through one shared formatter. The declet test goes over all 1024 ten-bit
 * patterns, using a local encoder to produce the 1000 canonical ones. The last test covers zone
 * offsets that cross midnight and the ranges that must raise EErro. The tests share no state, so
 * they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "firebird/NumerosFb.h"
#include "platform/Erro.h"

namespace {

// Special values return before digitos and expoente are looked at, and a NaN's sign is dropped
// while an infinity keeps it. For finite values the sign comes from negativo and not from the
// digits, so a negative zero stays visible, as in "-0E-1".
std::string Texto(const TDecimalFb& d) {
    switch (d.especial) {
    case TDecimalFb::Especial::NaN: return "NaN";
    case TDecimalFb::Especial::SNaN: return "sNaN";
    case TDecimalFb::Especial::Infinito: return d.negativo ? "-Inf" : "Inf";
    case TDecimalFb::Especial::Nenhum: break;
    }
    return (d.negativo ? "-" : "") + d.digitos + "E" + std::to_string(d.expoente);
}

}  // namespace

TEST(NumerosFb, Int128AsDecimalDigits) {
    struct {
        // The two halves of one two's complement number, high half first: alto = ~0 with baixo = 0
        // is -2^64, and both at ~0 is -1.
        uint64_t alto, baixo;
        const char* esperado;
    } casos[] = {
        {0, 0, "0E0"},
        {0, 1, "1E0"},
        {~0ull, ~0ull, "-1E0"},
        {0, ~0ull, "18446744073709551615E0"},
        {1, 0, "18446744073709551616E0"},
        {~0ull, 0, "-18446744073709551616E0"},
        {0x7FFFFFFFFFFFFFFFull, ~0ull, "170141183460469231731687303715884105727E0"},
        {0x8000000000000000ull, 0, "-170141183460469231731687303715884105728E0"},  // no signed magnitude
        {0x4b3b4ca85a86c47aull, 0x098a223fffffffffull, "99999999999999999999999999999999999999E0"},
        {0xb4c4b357a5793b85ull, 0xf675ddc000000001ull, "-99999999999999999999999999999999999999E0"},
        {0x27e41b32ull, 0x46bec9b16e398115ull, "12345678901234567890123456789E0"},
        {0, 1000000000ull, "1000000000E0"},  // a limb of exactly 10^9
    };
    for (const auto& c : casos) EXPECT_EQ(Texto(DecimalDeInt128(c.alto, c.baixo)), c.esperado) << c.esperado;
}

// The bits a Firebird 4.0.5 server sent for these literals (CAST('...' AS DECFLOAT(16|34))).
TEST(NumerosFb, DecFloatAsTheServerSendsIt) {
    struct {
        int digitos;
        uint64_t alto, baixo;
        // Shown only when a row fails. esperado holds the digits as an integer, so its exponent is
        // lower by the number of decimals: 9.999999999999999E+384 has 15 of them, giving E369.
        const char* literal;
        const char* esperado;
    } casos[] = {
        {16, 0, 0x2238000000000001ull, "1", "1E0"},
        {16, 0, 0xa234000000000000ull, "-0.0", "-0E-1"},
        {16, 0, 0x7c00000000000000ull, "NaN", "NaN"},
        {16, 0, 0x7e00000000000000ull, "sNaN", "sNaN"},
        {16, 0, 0x7800000000000000ull, "Inf", "Inf"},
        {16, 0, 0xf800000000000000ull, "-Inf", "-Inf"},
        {16, 0, 0x77fcff3fcff3fcffull, "9.999999999999999E+384", "9999999999999999E369"},
        {16, 0, 0x0000000000000001ull, "1E-398", "1E-398"},
        {16, 0, 0x263934b9c1e28e56ull, "1234567890123456", "1234567890123456E0"},
        {16, 0, 0xa224000277cb0d10ull, "-98765.43210", "-9876543210E-5"},
        {34, 0x2208000000000000ull, 1, "1", "1E0"},
        {34, 0xf800000000000000ull, 0, "-Inf", "-Inf"},
        {34, 0x7e00000000000000ull, 0, "sNaN", "sNaN"},
        {34, 0x77ffcff3fcff3fcfull, 0xf3fcff3fcff3fcffull, "9.999999999999999999999999999999999E+6144",
         "9999999999999999999999999999999999E6111"},
        {34, 0, 1, "1E-6176", "1E-6176"},
        {34, 0x2608134b9c1e28e5ull, 0x6f3c127177823534ull, "1234567890123456789012345678901234",
         "1234567890123456789012345678901234E0"},
        {34, 0xa1ff0a395bcf049cull, 0x5de08d4d2e7078a3ull, "-0.000123456789012345678901234567890123",
         "-123456789012345678901234567890123E-36"},
        {34, 0x6a058ef1f8ef1f8eull, 0xf1f8ef1f8ef1f8efull, "8989898989898989898989898989898989E-10",
         "8989898989898989898989898989898989E-10"},
    };
    for (const auto& c : casos) {
        // A 16-digit value fits in baixo alone, so alto is not passed. In 0xa234000000000000 the
        // sign bit is set and the biased exponent is 397; less the bias of 398 that is -1, hence
        // "-0E-1".
        const TDecimalFb d = c.digitos == 16 ? DecimalDeDecFloat16(c.baixo) : DecimalDeDecFloat34(c.alto, c.baixo);
        EXPECT_EQ(Texto(d), c.esperado) << "DECFLOAT(" << c.digitos << ") " << c.literal;
    }
}

namespace {

// IEEE 754's encoding of three digits into a declet, written from its table (the digits' bits
// abcd, efgh, ijkm; a, e, i their top bits), not from the decoder's.
uint32_t CodificaDeclet(int n) {
    const int d1 = n / 100, d2 = n / 10 % 10, d3 = n % 10;
    const auto bit = [](int d, int i) { return static_cast<uint32_t>((d >> i) & 1); };
    const uint32_t a = bit(d1, 3), b = bit(d1, 2), c = bit(d1, 1), d = bit(d1, 0);
    const uint32_t e = bit(d2, 3), f = bit(d2, 2), g = bit(d2, 1), h = bit(d2, 0);
    const uint32_t i = bit(d3, 3), j = bit(d3, 2), k = bit(d3, 1), m = bit(d3, 0);
    // The first element ends up as the highest bit, so the lists below read left to right like the
    // ten bits of the declet.
    const auto bits = [](std::initializer_list<uint32_t> l) {
        uint32_t r = 0;
        for (uint32_t v : l) r = (r << 1) | v;
        return r;
    };
    // A digit's top bit is set only for 8 and 9, so the selector tells which of the three digits
    // are large. For 80 only e is set, which picks case 2 and gives 0000001010, or 10.
    switch (a * 4 + e * 2 + i) {
    case 0: return bits({b, c, d, f, g, h, 0, j, k, m});
    case 1: return bits({b, c, d, f, g, h, 1, 0, 0, m});
    case 2: return bits({b, c, d, j, k, h, 1, 0, 1, m});
    case 3: return bits({b, c, d, 1, 0, h, 1, 1, 1, m});
    case 4: return bits({j, k, d, f, g, h, 1, 1, 0, m});
    case 5: return bits({f, g, d, 0, 1, h, 1, 1, 1, m});
    case 6: return bits({j, k, d, 0, 0, h, 1, 1, 1, m});
    // All three digits are 8 or 9 and need one bit each, which leaves the two leading bits free.
    // They are written as 0, so 999 becomes 0x0FF.
    default: return bits({0, 0, d, 1, 1, h, 1, 1, 1, m});
    }
}

}  // namespace

TEST(NumerosFb, EveryDecletDecodesAsTheStandardEncodesIt) {
    std::set<uint32_t> canonicos;
    for (int n = 0; n < 1000; ++n) {
        const uint32_t declet = CodificaDeclet(n);
        canonicos.insert(declet);
        EXPECT_EQ(DigitosDeclet(declet), n) << "declet " << declet;
    }
    // A full 1000 means no two numbers share a declet, which leaves exactly 24 patterns for the
    // loop below.
    ASSERT_EQ(canonicos.size(), 1000u);
    // The 24 others are read with their two ignored bits dropped: the same digits as the
    // canonical pattern with those bits clear, every digit 8 or 9.
    for (uint32_t declet = 0; declet < 1024; ++declet) {
        if (canonicos.count(declet)) continue;
        const int n = DigitosDeclet(declet);
        // The mask clears the two highest of the ten bits: 0x3FF must read as 0x0FF does, which is
        // 999.
        EXPECT_EQ(n, DigitosDeclet(declet & 0x0FF)) << declet;
        for (int t : {n / 100, n / 10 % 10, n % 10}) EXPECT_GE(t, 8) << declet;
    }
}

TEST(NumerosFb, WallTimeOfAZoneCarriesIntoTheDate) {
    constexpr uint32_t H = 36000000;  // one hour in 1/10000 s
    struct {
        int64_t dias;
        uint32_t hora;
        // In minutes, each worth 600000 units of hora. One minute added to the last unit of a day
        // gives 864599999; less the day's 864000000 that leaves 599999 on the next date.
        int deslocamento;
        int64_t diasEsperados;
        uint32_t horaEsperada;
    } casos[] = {
        {60000, 13 * H + 1234, -180, 60000, 10 * H + 1234},   // 10:00:00.1234 at -03:00
        {60000, 2 * H, -180, 59999, 23 * H},                  // back over midnight
        {60000, 22 * H, 180, 60001, 1 * H},                   // forward over midnight
        {60000, 0, 0, 60000, 0},
        {60000, 24 * H - 1, 0, 60000, 24 * H - 1},
        {60000, 24 * H - 1, 1, 60001, 600000 - 1},
        {60000, 0, -(24 * 60 - 1), 59999, 600000},
        {60000, 12 * H, 330, 60000, 17 * H + 30 * 600000},    // +05:30
    };
    for (const auto& c : casos) {
        // HoraLocalFb changes the date and the time in place, so each call works on copies of the
        // row.
        int64_t dias = c.dias;
        uint32_t hora = c.hora;
        HoraLocalFb(&dias, hora, c.deslocamento);
        EXPECT_EQ(dias, c.diasEsperados) << c.hora << " " << c.deslocamento;
        EXPECT_EQ(hora, c.horaEsperada) << c.hora << " " << c.deslocamento;
        // With no date to carry into, the time must still wrap to the same value.
        uint32_t soHora = c.hora;
        HoraLocalFb(nullptr, soHora, c.deslocamento);
        EXPECT_EQ(soHora, c.horaEsperada);
    }
    uint32_t hora = 0;
    // Midnight is a valid time, so only the offset can cause these errors. A whole day is refused
    // in either direction, while the table accepts one minute less on the negative side.
    EXPECT_THROW(HoraLocalFb(nullptr, hora, 24 * 60), EErro);
    EXPECT_THROW(HoraLocalFb(nullptr, hora, -24 * 60), EErro);
    hora = 24 * H;
    // Here the offset is valid and the time is not: hora must stay below 24 * H, whose last
    // accepted value is in the table.
    EXPECT_THROW(HoraLocalFb(nullptr, hora, 0), EErro);
}
