// The start-with-session entry: an XDG autostart file whose Exec is the quoted executable.
// Linux's; the Run key of Windows is tested with the Windows shell.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include "platform/Sistema.h"
#include "platform/linux/InicioSessao.h"
#include "settings/InciarComWindows.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;

TEST(InciarComWindows, WritesAndRemovesTheEntryInTheUsersFolder) {
    TAmbienteTeste amb;
    const std::string esperado = amb.dir + "/.config-usuario/autostart/vendrill.desktop";
    EXPECT_EQ(ArquivoInicioSessao(), esperado) << "XDG_CONFIG_HOME is honoured";

    InciarComWindows(true);
    ASSERT_TRUE(fs::is_regular_file(esperado));
    const std::string texto = LerArquivo(esperado);
    EXPECT_EQ(texto.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(texto.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(texto.find("\nExec=\"" + amb.exe + "\"\n"), std::string::npos) << texto;

    InciarComWindows(true);  // again: same single entry
    EXPECT_EQ(LerArquivo(esperado), texto);

    InciarComWindows(false);
    EXPECT_FALSE(fs::exists(esperado));
    InciarComWindows(false);  // nothing to remove: nothing logged
    EXPECT_EQ(amb.LogDoDia().find("InciarComWindows"), std::string::npos);
}

TEST(InciarComWindows, PathWithSpecialCharactersIsQuotedAndEscaped) {
    struct Caso { std::string caminho, exec; };
    const Caso casos[] = {
        {"/opt/Meu Agente/vendrill", "\"/opt/Meu Agente/vendrill\""},
        {"/opt/a$HOME/v", "\"/opt/a\\\\$HOME/v\""},
        {"/opt/a\"b/v", "\"/opt/a\\\\\"b/v\""},
        {"/opt/a`b/v", "\"/opt/a\\\\`b/v\""},
        {"/opt/a\\b/v", "\"/opt/a\\\\\\\\b/v\""},
        {"/opt/100%/v", "\"/opt/100%%/v\""},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(ArgumentoExecDesktop(c.caminho), c.exec) << c.caminho;
        EXPECT_NE(EntradaInicioSessao(c.caminho).find("\nExec=" + c.exec + "\n"), std::string::npos);
    }
}

TEST(InciarComWindows, WriteFailureGoesOnlyToTheLog) {
    TAmbienteTeste amb;
    // A folder where the entry should be: the rename over it fails.
    fs::create_directories(ArquivoInicioSessao() + "/ocupado");
    InciarComWindows(true);
    EXPECT_NE(amb.LogDoDia().find("ERRO-Class: InciarComWindows-mensagem: "), std::string::npos) << amb.LogDoDia();
    EXPECT_TRUE(fs::is_directory(ArquivoInicioSessao()));
}
#endif
