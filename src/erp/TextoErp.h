#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "erp/SaidaErp.h"
#include "store/Connection.h"

// How values read from the ERP are written in row objects, cache keys and signatures.
//
// ERPs type their columns otherwise than their names suggest: a dialect-1 database has no
// TIME type and keeps the hour as text, a date may be a CHAR column, a CHAR(4) status code
// comes padded ("100 "). Texts are trimmed before they are read as numbers, and dates and
// times given as text are read in the forms ERPs write them. What still cannot be read
// raises EErro; TLeitorErp turns that into an absent value.

// "yyyy-mm-dd"; empty when the column is null or blank. Text may read "yyyy-mm-dd",
// "dd/mm/yyyy" or "dd.mm.yyyy" (also with "-" or "/" for the other form), optionally
// followed by a time. Raises when the column holds no date.
std::string DataErp(const TCampo& campo);
// "hh:nn:ss" with the regional time separator; empty when null or blank. Text may read
// "hh:mm", "hh:mm:ss" or "hh:mm:ss.ffff", optionally after a date. Raises when the column
// holds no time of day.
std::string HoraErp(const TCampo& campo);
// The column trimmed: CHAR columns come padded, and numbers give their plain decimal.
std::string TextoErp(const TCampo& campo);
// A whole number; null or blank gives 0. Raises when the column holds no whole number.
int64_t InteiroErp(const TCampo& campo);
// An amount as a number; null or blank gives 0. Text is a plain decimal with "." or ","
// before its fraction and no thousands separator. Raises when it holds no amount.
double ValorErp(const TCampo& campo);
// The amount with two decimals, rounded half away from zero, the regional decimal
// separator and no thousands separator ("12,50"); null gives zero. An exact NUMERIC is
// rounded from its scaled integer, so no binary fraction can tip the last digit.
std::string DuasCasasErp(const TCampo& campo);

// Length in characters of UTF-8 text, and the characters [inicio, inicio + n) (from 0).
size_t CaracteresUtf8(const std::string& s);
std::string TrechoUtf8(const std::string& s, size_t inicio, size_t n);

// The typed reads of one run of a sync. A value that cannot be read is taken as absent for
// its row (an empty date or time, a zero number), and the run goes on; the first such value
// of the run is said once in the log, naming the column and what it held.
class TLeitorErp {
public:
    explicit TLeitorErp(ISaidaErp& saida) : saida_(saida) {}
    std::string Data(const TCampo& campo, const char* coluna);
    std::string Hora(const TCampo& campo, const char* coluna);
    int64_t Inteiro(const TCampo& campo, const char* coluna);
    double Valor(const TCampo& campo, const char* coluna);
    std::string DuasCasas(const TCampo& campo, const char* coluna);
    // Values taken as absent in this run.
    int Ilegiveis() const { return ilegiveis_; }

private:
    void Ilegivel(const TCampo& campo, const char* coluna);
    ISaidaErp& saida_;
    int ilegiveis_ = 0;
};
