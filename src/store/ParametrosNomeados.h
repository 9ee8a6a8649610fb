#pragma once
#include <string>
#include <vector>

// A statement with ":name" parameters rewritten for a driver that only knows "?" markers.
struct TSqlPosicional {
    std::string sql;                  // the text with each parameter replaced by "?"
    std::vector<std::string> nomes;   // the parameter names in marker order (repeats kept)
};

// Rewrites ":name" parameters as "?" markers. Text inside single quotes, double-quoted
// identifiers, "--" line comments and "/* */" comments is copied untouched, and "::" is
// not a parameter. A name starts with a letter or "_" and goes on with letters, digits,
// "_" and "$"; a colon not followed by one is copied as it is.
TSqlPosicional ParaParametrosPosicionais(const std::string& sql);
