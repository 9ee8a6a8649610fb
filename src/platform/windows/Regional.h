#pragma once
#include <string>
#include "platform/Regional.h"

// The formats of a named Windows locale ("pt-BR"); those of TFormatoRegional's defaults
// for what the locale does not give.
TFormatoRegional FormatoRegionalDe(const std::string& nomeLocal);
