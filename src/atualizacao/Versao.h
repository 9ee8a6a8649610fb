#pragma once
#include <optional>
#include <string>
#include <vector>

// A version of the agent as the channel and the build write it: one to four decimal numbers
// separated by dots ("1.4", "2.0.13"). Missing parts count as 0, so "1.4" and "1.4.0" are the
// same version.
using TVersao = std::vector<unsigned>;

// Empty when the text is not a version (letters, blanks, empty parts, more than four parts,
// a part above 999999).
std::optional<TVersao> LeVersao(const std::string& texto);
// <0, 0 or >0 as a is older than, the same as or newer than b.
int ComparaVersoes(const TVersao& a, const TVersao& b);
