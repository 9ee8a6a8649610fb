// The portal answer reader over arbitrary bodies: no crash, and what it reports agrees
// with the JSON reader - "msg" is the member's text, a number keeps the portal's spelling
// and reads back as the same number, and only the text "100" accepts. The helpers that
// show an answer in the log keep to well-formed UTF-8 and to whole characters.
#include <cstdlib>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include "platform/CodePage.h"
#include "portal/JsonWriter.h"
#include "portal/RespostaPortal.h"

namespace {

void Confere(std::string_view corpo) {
    const TRespostaPortal r = LerRespostaPortal(corpo);
    const auto esperado = nlohmann::ordered_json::parse(corpo, nullptr, false);
    if (r.json == esperado.is_discarded()) std::abort();
    if (!r.json) {
        if (r.objeto || r.temMsg || !r.msg.empty() || r.Aceita()) std::abort();
        return;
    }
    if (r.valor != esperado) std::abort();
    if (r.objeto != esperado.is_object()) std::abort();
    const bool temMsg = r.objeto && esperado.contains("msg");
    if (r.temMsg != temMsg) std::abort();
    if (!temMsg) {
        if (!r.msg.empty() || r.Aceita()) std::abort();
    } else {
        const auto& m = esperado.at("msg");
        if (m.is_string()) {
            if (r.msg != m.get<std::string>()) std::abort();
        } else if (m.is_number()) {
            // The text as the portal wrote it: it must itself be that number.
            const auto relido = nlohmann::ordered_json::parse(r.msg, nullptr, false);
            if (relido.is_discarded() || relido.type() != m.type() || relido != m) std::abort();
            if (r.msg.find_first_of(" \t\r\n,}]") != std::string::npos) std::abort();
        } else if (m.is_boolean()) {
            if (r.msg != (m.get<bool>() ? "true" : "false")) std::abort();
        } else if (m.is_null()) {
            if (r.msg != "null") std::abort();
        } else if (!r.msg.empty()) {
            std::abort();
        }
        if (r.Aceita() != (r.msg == "100")) std::abort();
    }
    // The log's rewriting of the answer is JSON again, with the same shape.
    const auto reescrito = nlohmann::ordered_json::parse(JsonReescrito(r.valor), nullptr, false);
    if (reescrito.is_discarded()) std::abort();
    // Integers may change between signed and unsigned storage (-0 is written 0).
    if (reescrito.is_number_integer() ? !r.valor.is_number_integer() : reescrito.type() != r.valor.type())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bruto(reinterpret_cast<const char*>(data), size);

    // As the key check reads it (invalid sequences to U+FFFD) and as an upload reads it
    // (invalid bytes as Windows-1252); the raw bytes too.
    const std::string decodificado = DecodificaUtf8(bruto);
    if (!Utf8Valido(decodificado)) std::abort();
    if (Utf8Valido(bruto) && decodificado != bruto) std::abort();
    Confere(decodificado);
    Confere(TextoLocalParaUtf8(bruto));
    Confere(bruto);

    // The first n characters: a prefix, whole characters, at most n of them.
    const size_t n = size ? data[0] % 64 : 0;
    const std::string inicio = PrimeirosCaracteres(decodificado, n);
    if (decodificado.compare(0, inicio.size(), inicio) != 0) std::abort();
    if (!Utf8Valido(inicio)) std::abort();
    const size_t caracteres = Utf8ParaCodigos(inicio).size();
    if (caracteres > n) std::abort();
    if (caracteres < n && inicio.size() != decodificado.size()) std::abort();
    return 0;
}
