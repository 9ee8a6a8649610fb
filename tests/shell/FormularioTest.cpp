// The form's plain rules, without a toolkit: built into both windows' tests.
#include <gtest/gtest.h>
#include <string_view>
#include "shell/Formulario.h"

TEST(Formulario, PickersStartFolderLosesOnlyTheFinalSeparator) {
    struct Caso {
        std::string_view pasta, inicio;
    };
    const Caso casos[] = {
        {"/opt/vendrill/", "/opt/vendrill"},
        {"C:\\Program Files\\Vendrill\\", "C:\\Program Files\\Vendrill"},
        {"C:/Vendrill/", "C:/Vendrill"},
        {"\\\\servidor\\agente\\", "\\\\servidor\\agente"},
        // A root stays a folder.
        {"/", "/"},
        {"C:\\", "C:\\"},
        {"D:/", "D:/"},
        // No separator, nothing to drop.
        {"/opt/vendrill", "/opt/vendrill"},
        {"", ""},
    };
    for (const Caso& c : casos) EXPECT_EQ(Formulario::SemSeparadorFinal(c.pasta), c.inicio) << c.pasta;
}
