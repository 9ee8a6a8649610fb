#include "platform/Protecao.h"
#include <cstdint>
#include <cstring>

const char* const MARCADOR_PROTECAO_LINUX = "vdrp1:";
const char* const MARCADOR_PROTECAO_WINDOWS = "vdrp-dpapi1:";
#ifdef _WIN32
const char* const MARCADOR_PROTEGIDO = MARCADOR_PROTECAO_WINDOWS;
#else
const char* const MARCADOR_PROTEGIDO = MARCADOR_PROTECAO_LINUX;
#endif

namespace {
const char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int ValorBase64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

bool TextoProtegido(const std::string& valor) {
    return valor.rfind(MARCADOR_PROTECAO_LINUX, 0) == 0 || valor.rfind(MARCADOR_PROTECAO_WINDOWS, 0) == 0;
}

std::string ProtegerTexto(const std::string& texto) { return MARCADOR_PROTEGIDO + Base64Codificar(SelaDoSistema(texto)); }

std::string DesprotegerTexto(const std::string& valor, std::string& motivo) {
    motivo.clear();
    if (!TextoProtegido(valor)) return valor;
    // Protected on the other system: what opens it is not on this computer.
    if (valor.rfind(MARCADOR_PROTEGIDO, 0) != 0) {
        motivo = "valor protegido em outro sistema operacional";
        return "";
    }
    std::string pacote, texto;
    if (!Base64Decodificar(valor.substr(std::strlen(MARCADOR_PROTEGIDO)), pacote)) {
        motivo = "valor protegido danificado";
        return "";
    }
    if (!AbreDoSistema(pacote, texto, motivo)) {
        if (motivo.empty()) motivo = "valor protegido que nao abre para este usuario";
        return "";
    }
    return texto;
}

std::string DesprotegerTexto(const std::string& valor) {
    std::string motivo;
    return DesprotegerTexto(valor, motivo);
}

std::string Base64Codificar(const std::string& bytes) {
    std::string r;
    r.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        r += ALFABETO[v >> 18];
        r += ALFABETO[(v >> 12) & 63];
        r += ALFABETO[(v >> 6) & 63];
        r += ALFABETO[v & 63];
    }
    if (i < bytes.size()) {
        const bool dois = i + 1 < bytes.size();
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (dois ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
        r += ALFABETO[v >> 18];
        r += ALFABETO[(v >> 12) & 63];
        r += dois ? ALFABETO[(v >> 6) & 63] : '=';
        r += '=';
    }
    return r;
}

bool Base64Decodificar(const std::string& texto, std::string& bytes) {
    if (texto.size() % 4 != 0) return false;
    std::string r;
    r.reserve(texto.size() / 4 * 3);
    for (size_t i = 0; i < texto.size(); i += 4) {
        const bool ultimo = i + 4 == texto.size();
        // Padding only closes the text: "x===" and a '=' before a letter are refused.
        const int pad = ultimo ? (texto[i + 3] == '=') + (texto[i + 3] == '=' && texto[i + 2] == '=') : 0;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = k >= 4 - pad ? 0 : ValorBase64(texto[i + k]);
            if (d < 0) return false;
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        r += static_cast<char>(v >> 16);
        if (pad < 2) r += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) r += static_cast<char>(v & 0xFF);
    }
    bytes = std::move(r);
    return true;
}
