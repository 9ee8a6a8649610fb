#pragma once
#include <string>
#include "platform/Relogio.h"

// The user's regional date, time and decimal formats: the process locale on Linux (a
// C/POSIX locale gives Brazilian formats: dd/mm/yyyy, HH:MM:SS, decimal comma), the user's
// locale on Windows.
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

// A Windows date or time picture (as GetLocaleInfoEx gives LOCALE_SSHORTDATE and
// LOCALE_STIMEFORMAT: "dd/MM/yyyy", "h:mm:ss tt", "d 'de' MMMM") as a strftime pattern.
// Numbers always take two digits and years four, as in the log's stamp; quoted text and
// every other character stay literal. Only conversions every C runtime knows are used.
std::string PadraoWindowsParaStrftime(const std::string& padrao);
// The first character of a strftime pattern that is neither a conversion nor a blank: the
// pattern's separator, or `padrao` when it has none.
char SeparadorDoPadrao(const std::string& formato, char padrao);

std::string DataCurta(TMomento t);
std::string HoraLonga(TMomento t);
// Date, " - ", time: the stamp that begins a log-view line.
std::string Carimbo();
