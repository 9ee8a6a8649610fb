// The Linux protection key: a key file that others could read or replace is refused, with
// the reason, and is left as it was.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include "platform/Erro.h"
#include "platform/Protecao.h"
#include "platform/Sistema.h"
#include "support/Ambiente.h"

namespace fs = std::filesystem;

TEST(ChaveProtecao, FileOthersCanReadOrReplaceIsRefusedWithTheReason) {
    struct Caso {
        const char* nome;
        bool precisaRoot;
        std::function<void(const std::string& arq)> prepara;
        const char* motivo;  // what the error says
    };
    const Caso casos[] = {
        {"legivel por todos", false, [](const std::string& a) { ::chmod(a.c_str(), 0644); }, "modo 0644"},
        {"legivel pelo grupo", false, [](const std::string& a) { ::chmod(a.c_str(), 0640); }, "modo 0640"},
        {"gravavel pelo grupo", false, [](const std::string& a) { ::chmod(a.c_str(), 0620); }, "modo 0620"},
        {"de outro usuario", true, [](const std::string& a) { ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0); },
         "pertence a outro usuario (uid 65534"},
        {"link para uma chave", false,
         [](const std::string& a) {
             fs::rename(a, a + "-alvo");
             fs::create_symlink(a + "-alvo", a);
         },
         "e um link simbolico"},
        {"fifo", false,
         [](const std::string& a) {
             fs::remove(a);
             ASSERT_EQ(::mkfifo(a.c_str(), 0600), 0);
         },
         "nao e um arquivo comum"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.precisaRoot && ::geteuid() != 0) continue;  // only root gives a file away
        TAmbienteTeste amb;
        const std::string protegido = ProtegerTexto("chave-do-contador");
        const std::string arq = PastaConfiguracaoUsuario() + "/vendrill/chave-protecao";
        c.prepara(arq);
        struct stat antes {};
        ASSERT_EQ(::lstat(arq.c_str(), &antes), 0);

        // Protecting refuses, and says which file and why.
        try {
            ProtegerTexto("outra");
            ADD_FAILURE() << "a refused key file must not protect";
        } catch (const EErro& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("chave de protecao recusada: " + arq), std::string::npos) << m;
            EXPECT_NE(m.find(c.motivo), std::string::npos) << m;
        }
        // A value it protected before does not open through it, and the reason is given.
        std::string motivo;
        EXPECT_EQ(DesprotegerTexto(protegido, motivo), "");
        EXPECT_NE(motivo.find(c.motivo), std::string::npos) << motivo;
        EXPECT_EQ(DesprotegerTexto(protegido), "");

        // Nothing was repaired or replaced behind the user's back.
        struct stat depois {};
        ASSERT_EQ(::lstat(arq.c_str(), &depois), 0);
        EXPECT_EQ(depois.st_ino, antes.st_ino);
        EXPECT_EQ(depois.st_mode, antes.st_mode);
        EXPECT_EQ(depois.st_uid, antes.st_uid);
    }
}

// The same key file, private again, opens what it protected: the refusal is of the file's
// state, not of the key.
TEST(ChaveProtecao, PrivateFileAgainOpensWhatItProtected) {
    TAmbienteTeste amb;
    const std::string protegido = ProtegerTexto("chave-do-contador");
    const std::string arq = PastaConfiguracaoUsuario() + "/vendrill/chave-protecao";
    ::chmod(arq.c_str(), 0644);
    EXPECT_EQ(DesprotegerTexto(protegido), "");
    ::chmod(arq.c_str(), 0600);
    std::string motivo = "x";
    EXPECT_EQ(DesprotegerTexto(protegido, motivo), "chave-do-contador");
    EXPECT_EQ(motivo, "");
}

// Without a key file, a protected value says so; a plain value needs none.
TEST(ChaveProtecao, WithoutTheFileTheProtectedValueSaysWhy) {
    TAmbienteTeste amb;
    const std::string protegido = ProtegerTexto("k");
    fs::remove(PastaConfiguracaoUsuario() + "/vendrill/chave-protecao");
    std::string motivo;
    EXPECT_EQ(DesprotegerTexto(protegido, motivo), "");
    EXPECT_NE(motivo.find("chave de protecao ausente"), std::string::npos) << motivo;
    EXPECT_EQ(DesprotegerTexto("simples", motivo), "simples");
    EXPECT_EQ(motivo, "");
}
#endif
