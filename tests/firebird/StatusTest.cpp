#include <gtest/gtest.h>
#include <string>
#include "firebird/Protocolo.h"
#include "firebird/Status.h"
#include "firebird/Xdr.h"

using namespace std::literals;

namespace {

TStatusFb Le(const std::string& bytes) {
    TFonteMemoria fonte(bytes.data(), bytes.size());
    TLeituraXdr x(fonte);
    return LeStatus(x);
}

std::string MensagemDe(const TStatusFb& st) {
    try {
        LancaStatus(st, "abrir o banco");
    } catch (const EErroFirebird& e) {
        return e.what();
    }
    ADD_FAILURE() << "LancaStatus não levantou";
    return "";
}

}  // namespace

// Found by fuzz/fuzz_status_firebird: a NUL inside a server's string went into the error's
// message, and what() (all the log ever reads of it) ended there, without the code.
TEST(TextoDoStatus, FuzzerInputWithNulInAText) {
    const std::string entrada =
        "\x00\x00\x00\x01\x14\x00\x00\x18\x00\x00\x00\x02\x00\x00\x00\x04\x6f\x70\x6e\x00\x65\x00\x00\x02\x00\x00"
        "\x00\x11\x43\x3a\x5c\x44\x61\x64\x6f\x73\x5c\x4c\x4f\x4a\x41\x2e\x46\x44\x42\x00\x00\x00\x00\x00\x00\x01"
        "\x14\x00\x01\x9e\x00\x00\x00\x12\x14\x00\x01\xe8\x00\x00\x00\x02\x00\x00\x00\x01\x78\x00\x00\x00\x00\x00"
        "\x00\x00"s;
    const TStatusFb st = Le(entrada);
    EXPECT_EQ(TextoDoStatus(st).find('\0'), std::string::npos);
    EXPECT_NE(MensagemDe(st).find("[código 335544344]"), std::string::npos) << MensagemDe(st);
}

TEST(TextoDoStatus, ServerTextEndsAtTheNul) {
    TEscritaXdr x;
    x.Int32(fb::isc_arg_gds).Int32(335544344);
    x.Int32(fb::isc_arg_string).Bytes("open\0lixo"sv);
    x.Int32(fb::isc_arg_string).Bytes("C:\\Dados\\LOJA.FDB");
    x.Int32(fb::isc_arg_sql_state).Bytes("HY000\0"sv);
    x.Int32(fb::isc_arg_end);
    const auto& d = x.Dados();
    const TStatusFb st = Le(std::string(d.begin(), d.end()));
    EXPECT_EQ(MensagemDe(st),
              "Firebird: falha ao abrir o banco: erro de E/S na operação \"open\" do arquivo \"C:\\Dados\\LOJA.FDB\" "
              "[código 335544344, SQLSTATE HY000]");
}

// Long server texts are cut before they reach the message: each argument and the whole, at a
// character's edge (a cut inside a two-byte "ç" would leave a text that is not UTF-8), with a
// mark, and the code and SQLSTATE still at the end.
TEST(TextoDoStatus, LongServerTextsAreCutBetweenCharacters) {
    struct TCaso {
        const char* nome;
        std::string argumento;  // as the server sends it (UTF-8)
        int vezes;
    };
    const TCaso casos[] = {
        {"um argumento longo, ASCII", std::string(5000, 'a'), 1},
        {"um argumento longo, dois bytes por letra", [] {
             std::string t = "a";  // so that the cut falls inside a letter
             for (int i = 0; i < 3000; ++i) t += "\xC3\xA7";
             return t;
         }(), 1},
        {"muitos argumentos médios", std::string(200, 'b'), 60},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TEscritaXdr x;
        x.Int32(fb::isc_arg_gds).Int32(335544569);
        for (int i = 0; i < caso.vezes; ++i) x.Int32(fb::isc_arg_string).Bytes(caso.argumento);
        x.Int32(fb::isc_arg_sql_state).Bytes("42000");
        x.Int32(fb::isc_arg_end);
        const auto& d = x.Dados();
        const std::string m = MensagemDe(Le(std::string(d.begin(), d.end())));
        EXPECT_LE(m.size(), 1200u) << m.size();
        EXPECT_NE(m.find("[...]"), std::string::npos) << m;
        EXPECT_NE(m.find("[código 335544569, SQLSTATE 42000]"), std::string::npos) << m;
        // Every byte that starts a character is followed by the continuation bytes it needs.
        for (size_t i = 0; i < m.size();) {
            const auto c = static_cast<uint8_t>(m[i]);
            const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            ASSERT_LE(i + n, m.size()) << "caractere cortado no fim";
            for (size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<uint8_t>(m[i + k]) & 0xC0, 0x80) << "em " << i;
            i += n;
        }
    }
}
