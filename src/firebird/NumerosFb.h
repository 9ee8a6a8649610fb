#pragma once
#include <cstdint>
#include <string>

// The exact numbers of Firebird 4.0's types, as decimal digits: INT128 (and the NUMERIC and
// DECIMAL of precision 19 to 38 that travel as it), DECFLOAT(16) and DECFLOAT(34). The wire
// carries INT128 as a 128-bit two's complement integer and DECFLOAT as the IEEE 754 decimal64
// and decimal128 interchange formats in their densely packed decimal (DPD) encoding, the one
// the server's decNumber library keeps, each as big-endian 64-bit halves, high half first.
struct TDecimalFb {
    enum class Especial : uint8_t { Nenhum, NaN, SNaN, Infinito };
    Especial especial = Especial::Nenhum;
    bool negativo = false;    // also for -0 and -Infinity, as the value has it
    std::string digitos = "0";  // the coefficient, no leading zeros ("0" for zero)
    int expoente = 0;         // the value is coefficient x 10^expoente
};

TDecimalFb DecimalDeInt128(uint64_t alto, uint64_t baixo);
TDecimalFb DecimalDeDecFloat16(uint64_t bits);
TDecimalFb DecimalDeDecFloat34(uint64_t alto, uint64_t baixo);

// The three digits of one DPD declet (its low 10 bits), every one of the 1,024 patterns read as
// IEEE 754 reads them (the 24 non-canonical ones too).
int DigitosDeclet(uint32_t declet);

// A time zone's wall time: UTC plus the offset the server computed for that instant (in
// minutes, east positive), carried into the date. `dias` may be null (a time of day alone).
// Raises EErro on an offset beyond a day or a time past the day's end.
void HoraLocalFb(int64_t* dias, uint32_t& hora, int deslocamentoMinutos);
