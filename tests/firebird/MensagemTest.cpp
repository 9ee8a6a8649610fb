#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>
#include "firebird/Mensagem.h"
#include "firebird/Protocolo.h"
#include "firebird/Xdr.h"
#include "platform/Erro.h"

using namespace std::literals;

namespace {

std::string Item(uint8_t item, int32_t v) {
    std::string b{static_cast<char>(item), 4, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return b;
}

}  // namespace

// Found by fuzz/fuzz_descricao_firebird: a second column count in a section, after a column had
// been named, resized the list under the column being read. The truncation mark then gave a
// column number made of two unrelated addresses, and a further attribute wrote into freed
// memory.
TEST(LeDescricao, FuzzerInputWithASecondColumnCount) {
    const std::string entrada =
        "\x15\x04\x00\x08\x00\x00\x00\x04\x07\x04\x00\x01\x00\x00\x00\x09\x04\x00\x01\x00\x00\x00\x0b\x04\x00\xfd"
        "\x7f\x00\x00\x0c\x04\x00\x00\x00\x00\x00\x0d\x04\x00\x00\x00\x00\x00\x0e\x04\x00\x01\x00\x00\x00\x10\x05"
        "\x00\x41\x54\x49\x56\x4f\x13\x05\x00\x41\x54\x49\x56\x4f\x08\x05\x07\x04\x00\x02\x00\x00\x00\x09\x04\x00"
        "\x01\x00\x00\x00\x0b\x04\x00\xc0\x01\x00\x00\x0c\x04\x00\x00\x00\x00\x00\x0d\x04\x00\x00\x00\x00\x00\x0e"
        "\x04\x00\x14\x00\x00\x00\x08\x09\x04\x00\x02\x00\x00\x00\x0b\x04\x00\x3a\x40\x00\x05\x07\x02\x00\x00\x09"
        "\x02\x00\x00\x0c\x00\x00\x04\x00\x00\x08\x01"s;
    TDescricaoFb d;
    int proximo = 0;
    EXPECT_EQ(LeDescricao(entrada, d, proximo), fb::isc_info_sql_bind);
    EXPECT_EQ(d.entrada.size(), 2304u);
    EXPECT_EQ(proximo, 1);
}

TEST(LeDescricao, NewColumnCountStartsAgainFromTheFirst) {
    using namespace fb;
    const std::string base = std::string(1, static_cast<char>(isc_info_sql_bind)) +
                             Item(isc_info_sql_describe_vars, 2) + Item(isc_info_sql_sqlda_seq, 2) +
                             Item(isc_info_sql_type, SQL_LONG);
    {
        // Growing: the truncated answer is asked again from the first column.
        TDescricaoFb d;
        int proximo = 0;
        const std::string info =
            base + Item(isc_info_sql_describe_vars, 3000) + std::string(1, static_cast<char>(isc_info_truncated));
        EXPECT_EQ(LeDescricao(info, d, proximo), isc_info_sql_bind);
        EXPECT_EQ(proximo, 1);
        ASSERT_EQ(d.entrada.size(), 3000u);
        EXPECT_EQ(d.entrada[1].tipo, SQL_LONG);
    }
    {
        // Shrinking: the column being read is gone, and no attribute may land in it.
        TDescricaoFb d;
        int proximo = 0;
        const std::string info = base + Item(isc_info_sql_describe_vars, 1) + Item(isc_info_sql_length, 4) +
                                 std::string(1, static_cast<char>(isc_info_end));
        EXPECT_THROW(LeDescricao(info, d, proximo), EErro);
    }
}

namespace {

TColunaFb Coluna(int32_t tipo, int32_t escala = 0, const char* nome = "C") {
    TColunaFb c;
    c.tipo = tipo;
    c.escala = escala;
    c.campo = nome;
    return c;
}

}  // namespace

// A scale goes into the BLR as one byte: one outside what a declaration can make (a server's
// fault, or a device in the middle) once went in cut to that byte, and the value was read with
// the scale the server sent.
TEST(BlrMensagem, ScalesOutsideFirebirdsRangeAreRefused) {
    using namespace fb;
    struct {
        int32_t tipo, escala;
        bool aceita;
    } casos[] = {
        {SQL_LONG, -18, true},  {SQL_LONG, 18, true},    {SQL_LONG, 30, false},   {SQL_LONG, -19, false},
        {SQL_SHORT, 19, false}, {SQL_INT64, -18, true},  {SQL_INT64, -100000000, false},
        {SQL_INT64, INT32_MIN, false}, {SQL_INT128, -38, true}, {SQL_INT128, 38, true}, {SQL_INT128, -39, false},
        {SQL_INT128, 39, false}, {SQL_INT128, INT32_MIN, false},
    };
    for (const auto& c : casos) {
        const std::vector<TColunaFb> cols{Coluna(c.tipo, c.escala, "VALOR")};
        if (c.aceita) {
            const std::string blr = BlrMensagem(cols);
            EXPECT_EQ(static_cast<int8_t>(blr[7]), c.escala) << c.tipo << " " << c.escala;
        } else {
            try {
                BlrMensagem(cols);
                ADD_FAILURE() << c.tipo << " com escala " << c.escala << " aceita";
            } catch (const EErro& e) {
                EXPECT_NE(std::string(e.what()).find("\"VALOR\" tem escala " + std::to_string(c.escala)), std::string::npos)
                    << e.what();
            }
        }
    }
}

// Firebird 4.0's types in the BLR of a fetch (the zones always asked for in their extended
// form) and read from a row as a 4.0 server writes it.
TEST(LeLinha, Firebird4TypesFromTheirWireForm) {
    using namespace fb;
    const std::vector<TColunaFb> cols{Coluna(SQL_INT128, -2), Coluna(SQL_DEC16), Coluna(SQL_DEC34),
                                      Coluna(SQL_TIME_TZ),    Coluna(SQL_TIMESTAMP_TZ), Coluna(SQL_TIME_TZ_EX),
                                      Coluna(SQL_TIMESTAMP_TZ_EX), Coluna(SQL_INT128)};
    const std::string blr = BlrMensagem(cols);
    const std::string tipos = {static_cast<char>(blr_int128), static_cast<char>(-2), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_dec64), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_dec128), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_ex_time_tz), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_ex_timestamp_tz), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_ex_time_tz), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_ex_timestamp_tz), static_cast<char>(blr_short), 0,
                               static_cast<char>(blr_int128), 0, static_cast<char>(blr_short), 0};
    EXPECT_EQ(blr.substr(6, tipos.size()), tipos);

    constexpr int32_t H = 36000000;
    TEscritaXdr x;
    x.Opaco("\x80", 1);  // the last column is null
    x.Int64(0x27e41b32).Int64(0x46bec9b16e398115);                  // INT128
    x.Int64(static_cast<int64_t>(0xa224000277cb0d10ull));             // DECFLOAT(16)
    x.Int64(0x2208000000000000).Int64(1);                           // DECFLOAT(34)
    x.Int32(13 * H).Int32(65000).Int32(-180);                       // TIME, zone, offset
    x.Int32(60000).Int32(2 * H).Int32(65000).Int32(-180);           // TIMESTAMP, zone, offset
    x.Int32(0).Int32(1439 + 330).Int32(330);
    x.Int32(60000).Int32(22 * H).Int32(1439 + 180).Int32(180);
    auto& dados = x.Dados();
    TFonteMemoria fonte(dados.data(), dados.size());
    TLeituraXdr leitura(fonte);
    TLinhaFb l;
    LeLinha(leitura, cols, 17, l);
    EXPECT_EQ(fonte.Restante(), 0u);
    EXPECT_EQ(l[0].alto, 0x27e41b32u);
    EXPECT_EQ(l[0].baixo, 0x46bec9b16e398115u);
    EXPECT_EQ(l[1].baixo, 0xa224000277cb0d10u);
    EXPECT_EQ(l[2].alto, 0x2208000000000000u);
    EXPECT_EQ(l[2].baixo, 1u);
    EXPECT_EQ(l[3].hora, static_cast<uint32_t>(10 * H));
    EXPECT_EQ(l[4].inteiro, 59999);
    EXPECT_EQ(l[4].hora, static_cast<uint32_t>(23 * H));
    EXPECT_EQ(l[5].hora, static_cast<uint32_t>(5 * H + 30 * 600000));
    EXPECT_EQ(l[6].inteiro, 60001);
    EXPECT_EQ(l[6].hora, static_cast<uint32_t>(1 * H));
    EXPECT_TRUE(l[7].nulo);
    EXPECT_GE(TamanhoLinha(cols), dados.size());
}
