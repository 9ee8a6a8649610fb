#pragma once
// Field values as the Firebird driver gives them, made by hand for the tests of what reads them.
#include <string>
#include "store/Connection.h"

// A decimal wider than 64 bits (INT128, DECFLOAT): its digits, sign, scale and special kind.
inline TValorCampo DecimalLargo(bool negativo, const std::string& digitos, int escala,
                                TValorCampo::Especial especial = TValorCampo::Especial::Nenhum) {
    TValorCampo v;
    v.tipo = TValorCampo::Tipo::Decimal;
    v.negativo = negativo;
    v.digitos = digitos;
    v.escala = escala;
    v.especial = especial;
    return v;
}
