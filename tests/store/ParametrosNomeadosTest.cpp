/*
 * Checks how named SQL parameters such as ":a" become positional "?" marks, with the names
 * returned as a separate list. One parameterized test runs over a table of cases and compares both
 * the SQL text and the names exactly.
 */
#include <gtest/gtest.h>
#include "store/ParametrosNomeados.h"

namespace {

struct Caso {
    const char* entrada;
    const char* sql;
    // One name per "?", in order of appearance and not merged: "x = :v where y = :v" expects v
    // twice.
    std::vector<std::string> nomes;
};

class ParametrosPosicionais : public ::testing::TestWithParam<Caso> {};

TEST_P(ParametrosPosicionais, TranslatesOnlyWhatIsAParameter) {
    const Caso& c = GetParam();
    const TSqlPosicional r = ParaParametrosPosicionais(c.entrada);
    EXPECT_EQ(r.sql, c.sql);
    EXPECT_EQ(r.nomes, c.nomes);
}

// The text stays unchanged inside quotes and comments, where '' keeps a literal open, and an
// unclosed literal or comment runs to the end of the input. "a::int", ":1" and ": d" are not
// parameters; a name may begin with "_" and hold digits or "$".
INSTANTIATE_TEST_SUITE_P(
    Casos, ParametrosPosicionais,
    ::testing::Values(
        Caso{"select 1 from t where a = :a and b = :b", "select 1 from t where a = ? and b = ?", {"a", "b"}},
        Caso{"update t set x = :v where y = :v", "update t set x = ? where y = ?", {"v", "v"}},
        Caso{"select ':nao' from t where a = :sim", "select ':nao' from t where a = ?", {"sim"}},
        Caso{"select 'it''s :nao' , :sim from t", "select 'it''s :nao' , ? from t", {"sim"}},
        Caso{"select \"COL:nao\" from t where c=:c1", "select \"COL:nao\" from t where c=?", {"c1"}},
        Caso{"select a -- :nao\n from t where b = :b", "select a -- :nao\n from t where b = ?", {"b"}},
        Caso{"select /* :nao ' */ a from t where b=:b", "select /* :nao ' */ a from t where b=?", {"b"}},
        Caso{"select a::int, :p_1$x from t", "select a::int, ? from t", {"p_1$x"}},
        Caso{"select a from t where b = :1 or c = : d", "select a from t where b = :1 or c = : d", {}},
        Caso{"select a from t where b=:_b)", "select a from t where b=?)", {"_b"}},
        Caso{"select 'sem fim :x", "select 'sem fim :x", {}},
        Caso{"select 1 /* sem fim :x", "select 1 /* sem fim :x", {}},
        Caso{"", "", {}},
        Caso{"select :A, :b from t", "select ?, ? from t", {"A", "b"}}));

}  // namespace
