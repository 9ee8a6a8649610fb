#pragma once
#include <string>
#include <string_view>
#include "platform/Sha.h"

// The digests of `arquivos` as the folder pass compares them. The table's statements are
// TArmazemLocal's (store/ArmazemLocal.h).

// The digest as `arquivos` holds it: 40 upper-case hexadecimal digits.
std::string HexSha1(const THashSha1& h);
// The digest written as `arquivos` holds it; false for any other text (lower-case digits
// included: such a row never equals a digest written by HexSha1).
bool Sha1DeHex(std::string_view texto, THashSha1& h);
