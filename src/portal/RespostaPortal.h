#pragma once
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

// The portal's answer as the routines read it.
struct TRespostaPortal {
    bool json = false;     // the body holds one JSON value
    bool objeto = false;   // ... and it is an object
    bool temMsg = false;   // ... with a member "msg"
    // The text of "msg": the content of a string, or a number exactly as the portal wrote
    // it (100 and 100.0 differ). true, false and null give their words; objects and
    // arrays give an empty text.
    std::string msg;
    nlohmann::ordered_json valor;

    bool Aceita() const { return temMsg && msg == "100"; }
};

TRespostaPortal LerRespostaPortal(std::string_view corpoUtf8);

// Bytes as UTF-8 where each invalid sequence becomes U+FFFD.
std::string DecodificaUtf8(std::string_view bytes);
// The first n characters (code points) of a UTF-8 text, never cutting a character.
std::string PrimeirosCaracteres(std::string_view utf8, size_t n);
