#pragma once
#include <string>
#include "platform/Relogio.h"

// The user's regional date, time and decimal formats, from the process locale.
// A C/POSIX locale gives Brazilian formats: dd/mm/yyyy, HH:MM:SS, decimal comma.
struct TFormatoRegional {
    std::string formatoData = "%d/%m/%Y";   // short date, strftime form
    std::string formatoHora = "%H:%M:%S";   // long time, strftime form
    char separadorData = '/';
    char separadorHora = ':';
    char separadorDecimal = ',';
};

const TFormatoRegional& FormatoRegional();
// What the system says of the user's formats (the process locale on Linux, the user's
// locale on Windows); FormatoRegional keeps it once read.
TFormatoRegional FormatoRegionalDoSistema();
void DefinirFormatoRegional(const TFormatoRegional& f);  // tests
void RedefinirFormatoRegional();                         // back to the process locale

std::string DataCurta(TMomento t);
std::string HoraLonga(TMomento t);
// Date, " - ", time: the stamp that begins a log-view line.
std::string Carimbo();
