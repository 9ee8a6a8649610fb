#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

class TQuery;

// Makes sure the local store can record uploads: puts the database in write-ahead-log mode
// (one flush per commit), creates `arquivos` when it is missing,
// gives it a unique index on (path, hash), and makes a repeated insert of a recorded pair
// a silent no-op (a row already there means the same thing as the one being added).
// Raises EErro when the store refuses.
void GaranteTabelaArquivos(TQuery& q);

// A SHA-1 digest as its 20 bytes.
using THashSha1 = std::array<uint8_t, 20>;

// The digest as `arquivos` holds it: 40 upper-case hexadecimal digits.
std::string HexSha1(const THashSha1& h);
// The digest written as `arquivos` holds it; false for any other text (lower-case digits
// included: such a row never equals a digest written by HexSha1).
bool Sha1DeHex(std::string_view texto, THashSha1& h);

struct THashSha1Espalha {
    // The digest's bytes are already uniformly spread: its first word will do.
    size_t operator()(const THashSha1& h) const {
        size_t v;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};
using TConjuntoHashes = std::unordered_set<THashSha1, THashSha1Espalha>;

// Every content recorded as sent to one upload route, read with one statement on one
// local-store connection. Raises EErro when the store cannot answer.
TConjuntoHashes CarregaEnviados(const std::string& rota);
