#pragma once
#include <cstddef>
#include <string>
#include "store/Connection.h"

// How values read from the ERP are written in row objects, cache keys and signatures.

// "yyyy-mm-dd"; empty when the column is null. Raises when the column holds no date.
std::string DataErp(const TCampo& campo);
// "hh:nn:ss" with the regional time separator; empty when null.
std::string HoraErp(const TCampo& campo);
// The column trimmed: CHAR columns come padded, and numbers give their plain decimal.
std::string TextoErp(const TCampo& campo);
// An amount as a number; null gives 0.
double ValorErp(const TCampo& campo);
// The amount with two decimals, rounded half away from zero, the regional decimal
// separator and no thousands separator ("12,50"); null gives zero. An exact NUMERIC is
// rounded from its scaled integer, so no binary fraction can tip the last digit.
std::string DuasCasasErp(const TCampo& campo);

// Length in characters of UTF-8 text, and the characters [inicio, inicio + n) (from 0).
size_t CaracteresUtf8(const std::string& s);
std::string TrechoUtf8(const std::string& s, size_t inicio, size_t n);
