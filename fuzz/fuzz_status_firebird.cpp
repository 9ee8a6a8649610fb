// The status vector reader over arbitrary bytes, against a plain model of the wire form: items
// up to the end mark; the string kinds (string, cstring, interpreted, SQLSTATE) as a length of
// at most 64 KiB then the bytes padded to four, every other kind one number; a 65th item is
// refused. The reader must agree with the model on success, on the items and on how many bytes
// it took. The text a log shows for what was read is never empty, is UTF-8 even when the
// server's bytes are not, has no NUL, and keeps the first error code, the SQLSTATE and every
// argument of the error codes, each cut at 256 bytes between two characters, unless the whole
// reached its cap of 1 KiB; the error raised for it carries all of that in its message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "firebird/Protocolo.h"
#include "firebird/Status.h"
#include "firebird/Xdr.h"
#include "platform/CodePage.h"
#include "platform/Erro.h"

namespace {

struct TModelo {
    bool valido = false;
    std::vector<TStatusFb::TItem> itens;
    size_t consumidos = 0;
};

bool TipoDeTexto(uint32_t tipo) {
    return tipo == fb::isc_arg_string || tipo == fb::isc_arg_cstring || tipo == fb::isc_arg_interpreted ||
           tipo == fb::isc_arg_sql_state;
}

TModelo Modelo(const uint8_t* p, size_t n) {
    TModelo m;
    size_t pos = 0;
    const auto palavra = [&](uint32_t& v) {
        if (n - pos < 4) return false;
        v = (uint32_t{p[pos]} << 24) | (uint32_t{p[pos + 1]} << 16) | (uint32_t{p[pos + 2]} << 8) | p[pos + 3];
        pos += 4;
        return true;
    };
    for (;;) {
        uint32_t tipo = 0;
        if (!palavra(tipo)) return m;
        if (tipo == 0) break;
        if (m.itens.size() == 64) return m;
        TStatusFb::TItem item;
        item.tipo = static_cast<int32_t>(tipo);
        uint32_t v = 0;
        if (!palavra(v)) return m;
        if (TipoDeTexto(tipo)) {
            // A negative length is a huge one here.
            if (v > 64 * 1024) return m;
            const size_t ocupa = (size_t{v} + 3) / 4 * 4;
            if (n - pos < ocupa) return m;
            item.texto.assign(reinterpret_cast<const char*>(p + pos), v);
            pos += ocupa;
        } else {
            item.numero = v;
        }
        m.itens.push_back(std::move(item));
    }
    m.valido = true;
    m.consumidos = pos;
    return m;
}

bool Contem(const std::string& s, const std::string& parte) { return s.find(parte) != std::string::npos; }

constexpr size_t ARGUMENTO = 256, CORPO = 1024;

// `t` cut at `maximo` bytes before the character the cut would fall in, with the mark.
std::string Cortado(const std::string& t, size_t maximo) {
    if (t.size() <= maximo) return t;
    size_t fim = maximo;
    while (fim > 0 && (static_cast<unsigned char>(t[fim]) & 0xC0) == 0x80) --fim;
    return t.substr(0, fim) + "[...]";
}

// A server's text as the log shows it: a C string to the server, so up to its first NUL, and
// cut to an argument's length.
std::string Legivel(const std::string& s) {
    return Cortado(TextoLocalParaUtf8(s.substr(0, s.find('\0'))), ARGUMENTO);
}

void ConfereTexto(const TStatusFb& st) {
    const std::string texto = TextoDoStatus(st);
    if (texto.empty()) std::abort();
    if (!Utf8Valido(texto)) std::abort();
    // The message travels as a C string (what()): a NUL would cut the code and SQLSTATE off.
    if (texto.find('\0') != std::string::npos) std::abort();
    const int64_t codigo = st.Codigo();
    if (codigo != 0 && !Contem(texto, "[código " + std::to_string(codigo) + "]") &&
        !Contem(texto, "[código " + std::to_string(codigo) + ", "))
        std::abort();
    const std::string estado = st.SqlState();
    if (!estado.empty() && !Contem(texto, "SQLSTATE " + Legivel(estado) + "]")) std::abort();
    // The whole is bounded: its body, then the code and the SQLSTATE (both cut as arguments).
    if (texto.size() > CORPO + 5 + 40 + ARGUMENTO + 5) std::abort();
    // The arguments of each error code, up to the warnings: a log that lost them would hide
    // which table, column or file failed. A body near its cap may have lost the last ones.
    const bool perto = texto.size() > CORPO - ARGUMENTO - 64;
    for (size_t i = 0; i < st.itens.size() && !perto; ++i) {
        const auto& item = st.itens[i];
        if (item.tipo == fb::isc_arg_warning) break;
        if (item.tipo != fb::isc_arg_gds || item.numero == 0) continue;
        for (size_t j = i + 1; j < st.itens.size(); ++j) {
            const auto& a = st.itens[j];
            std::string esperado;
            if (a.tipo == fb::isc_arg_string || a.tipo == fb::isc_arg_cstring) esperado = Legivel(a.texto);
            else if (a.tipo == fb::isc_arg_number) esperado = std::to_string(static_cast<int32_t>(a.numero));
            else if (a.tipo == fb::isc_arg_unix || a.tipo == fb::isc_arg_win32) esperado = std::to_string(a.numero);
            else break;
            if (!Contem(texto, esperado)) std::abort();
        }
    }
    // The error raised for it carries the same text, code and SQLSTATE.
    try {
        LancaStatus(st, "ler o status");
    } catch (const EErroFirebird& e) {
        if (e.Codigo() != codigo || e.SqlState() != estado) std::abort();
        if (!Contem(std::string(e.what()), texto)) std::abort();
        return;
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TModelo m = Modelo(data, size);
    TFonteMemoria fonte(data, size);
    TLeituraXdr x(fonte);
    TStatusFb st;
    try {
        st = LeStatus(x);
    } catch (const EErro&) {
        if (m.valido) std::abort();
        return 0;
    }
    if (!m.valido) std::abort();
    if (size - fonte.Restante() != m.consumidos) std::abort();
    if (st.itens.size() != m.itens.size()) std::abort();
    for (size_t i = 0; i < st.itens.size(); ++i) {
        const auto& lido = st.itens[i];
        const auto& esperado = m.itens[i];
        if (lido.tipo != esperado.tipo || lido.numero != esperado.numero || lido.texto != esperado.texto) std::abort();
        if (lido.texto.size() > size || lido.numero < 0 || lido.numero > UINT32_MAX) std::abort();
    }
    ConfereTexto(st);
    return 0;
}
