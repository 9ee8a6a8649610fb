#include <gtest/gtest.h>
#include <string>
#include "firebird/Mensagem.h"
#include "firebird/Protocolo.h"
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
