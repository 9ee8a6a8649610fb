#include <gtest/gtest.h>
#include <tommath.h>
#include <string>

namespace {

// An mp_int that clears itself.
struct TInteiro {
    mp_int v;
    TInteiro() { EXPECT_EQ(mp_init(&v), MP_OKAY); }
    explicit TInteiro(const std::string& hex) : TInteiro() { EXPECT_EQ(mp_read_radix(&v, hex.c_str(), 16), MP_OKAY) << hex; }
    ~TInteiro() { mp_clear(&v); }
    TInteiro(const TInteiro&) = delete;
    TInteiro& operator=(const TInteiro&) = delete;
    std::string Hex() const {
        char buf[1024];
        size_t n = 0;
        EXPECT_EQ(mp_to_radix(&v, buf, sizeof buf, &n, 16), MP_OKAY);
        return std::string(buf, n ? n - 1 : 0);  // n counts the final NUL
    }
};

}  // namespace

// The library the Firebird client's authentication computes with is linked and does modular
// exponentiation right on this system: a textbook case, Fermat's little theorem on the
// prime 2^127 - 1, and a 256-bit case worked out independently.
TEST(InteiroGrande, ModularExponentiation) {
    struct {
        const char *base, *expoente, *modulo, *esperado;
    } casos[] = {
        {"4", "D", "1F1", "1BD"},
        {"3", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "1"},
        {"2", "8E40B6017143FE38CD80B72852519910E594B7FADD74F08E58D347CBE70B8D6C",
         "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED",
         "343337A0B3084EBA65F74E16E8DC34233DEF5A91FF7EC94A8A70FBAA9BAB30D4"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        TInteiro base(c.base), expoente(c.expoente), modulo(c.modulo), r;
        ASSERT_EQ(mp_exptmod(&base.v, &expoente.v, &modulo.v, &r.v), MP_OKAY);
        EXPECT_EQ(r.Hex(), c.esperado);
    }
}
