// What the agent keeps on a Linux disk is the user's alone: every file and folder it makes
// is private whatever the umask, the protection key is refused when others could read or
// replace it (and the agent says so and sends nothing), and a user without a home folder
// gets a clear error instead of a key in a shared folder.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include "log/Log.h"
#include "platform/Disco.h"
#include "platform/InicioSessao.h"
#include "platform/Protecao.h"
#include "platform/Sistema.h"
#include "portal/uFileUploadXML.h"
#include "settings/Perfil.h"
#include "store/ArmazemLocal.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace fs = std::filesystem;

namespace {

const char* const CHAVE = "chave-secreta-Pq7r2Lx";
const std::string HASH(40, 'A');

mode_t Modo(const std::string& caminho) {
    struct stat st {};
    return ::lstat(caminho.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// A rollback journal of the store, caught while a write transaction holds it.
mode_t ModoDoDiarioDeReversao(const std::string& banco) {
    sqlite3* h = nullptr;
    mode_t modo = 07777;
    if (sqlite3_open_v2(banco.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(h, "pragma journal_mode = delete; begin; create table t (x); insert into t values (1);", nullptr,
                     nullptr, nullptr) == SQLITE_OK)
        modo = Modo(banco + "-journal");
    sqlite3_exec(h, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    return modo;
}

}  // namespace

// The settings file, the log's folder and day file, the store with its WAL and shared memory,
// the protection key and its folders, the session entry and its folder: 0600 and 0700 under
// the usual umask and under one that takes nothing away.
TEST(ArquivosPrivados, EachNewFileIs0600AndEachNewFolder0700WhateverTheUmask) {
    for (const mode_t mascara : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE("umask " + std::to_string(mascara));
        TAmbienteTeste amb;
        DefinirTipoDisco([](const std::string&) { return TTipoDisco::Local; });  // a WAL store
        const mode_t antes = ::umask(mascara);

        GravarPerfil(amb.ini, "WEBSERVICE", "Url", "https://p.exemplo/");
        amb.UsaBancoLocalSQLite();
        TLog::GetInstance()->INFO("Teste", "uma linha");
        ProtegerTexto(CHAVE);
        RegistraInicioSessao(amb.exe);
        {
            TArmazemLocal armazem;
            armazem.RegistraEnvio("api/docs/nfenfce/upload", HASH);
            ::umask(antes);

            const std::string config = amb.dir + "/.config-usuario";
            const std::map<std::string, mode_t> esperados = {
                {amb.ini, 0600},
                {amb.dir + "/LOG", 0700},
                {amb.dir + "/local.db", 0600},
                {amb.dir + "/local.db-wal", 0600},
                {amb.dir + "/local.db-shm", 0600},
                {config, 0700},
                {config + "/vendrill", 0700},
                {config + "/vendrill/chave-protecao", 0600},
                {config + "/autostart", 0700},
                {config + "/autostart/vendrill.desktop", 0600},
            };
            for (const auto& [caminho, modo] : esperados) EXPECT_EQ(Modo(caminho), modo) << caminho;
            // And nothing else the agent made is open to others either.
            int vistos = 0;
            for (const auto& e : fs::recursive_directory_iterator(amb.dir)) {
                if (e.path() == amb.exe) continue;
                ++vistos;
                const mode_t m = Modo(e.path().string());
                EXPECT_EQ(m, e.is_directory() ? 0700u : 0600u) << e.path();
            }
            EXPECT_EQ(vistos, static_cast<int>(esperados.size()) + 1) << "the day's log file too";
        }
        // The rollback journal takes the store's mode (a store on a network share uses one).
        EXPECT_EQ(ModoDoDiarioDeReversao(amb.dir + "/local.db"), 0600u);
    }
}

// A protection key others may read: the cycle says why the stored key does not open, in the
// log and in the log view, stops at the key gate, and the portal hears nothing; made private
// again, the same key works.
TEST(ArquivosPrivados, ProtectionKeyOpenToOthersStopsTheCycleWithTheReason) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    amb.Config("WEBSERVICE", "Url", portal.Url());
    amb.Config("WEBSERVICE", "Key", ProtegerTexto(CHAVE));
    const std::string arq = PastaConfiguracaoUsuario() + "/vendrill/chave-protecao";
    ASSERT_EQ(::chmod(arq.c_str(), 0644), 0);

    auto r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 2) << r.saida << r.erros;
    EXPECT_EQ(portal.Conexoes(), 0u);
    const std::string motivo =
        "chave de protecao recusada: " + arq + " tem permissoes para grupo ou outros (modo 0644)";
    EXPECT_NE(amb.LogDoDia().find("A chave do agente gravada no .ini ([WEBSERVICE] Key) nao pode ser aberta: " +
                                  motivo),
              std::string::npos)
        << amb.LogDoDia();
    EXPECT_NE(r.saida.find(" - Aviso: a chave do agente gravada nao pode ser aberta: " + motivo), std::string::npos)
        << r.saida;
    EXPECT_EQ(Modo(arq), 0644u) << "the agent does not change the user's file";
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE}, {{"saida", r.saida}, {"erros", r.erros}}));

    ASSERT_EQ(::chmod(arq.c_str(), 0600), 0);
    r = agente.UmaVez(60000);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    ASSERT_GE(portal.Quantidade(), 1u);
    EXPECT_EQ(portal.Requisicoes()[0].Parte(CAMPO_FORM_CHAVE)->conteudo, CHAVE);
}

// A user the password database gives no home folder: whatever HOME says, or without one, the
// key is refused with the reason and nothing is written, in HOME or in /tmp. Needs root, to
// run the agent as such a user.
TEST(ArquivosPrivados, UserWithoutAHomeFolderGetsNoKeyNotEvenInTmp) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a home folder";
    uid_t sem = 47000;
    while (::getpwuid(sem)) ++sem;
    auto doUsuarioEmTmp = [sem] {
        std::vector<std::string> r;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/tmp", ec)) {
            struct stat st {};
            if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid == sem) r.push_back(e.path());
        }
        if (fs::is_directory("/tmp/vendrill", ec))
            for (const auto& e : fs::recursive_directory_iterator("/tmp/vendrill", ec)) {
                struct stat st {};
                if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid == sem) r.push_back(e.path());
            }
        return r;
    };
    ASSERT_TRUE(doUsuarioEmTmp().empty()) << "the chosen uid owns nothing in /tmp yet";

    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    ::chmod(amb.dir.c_str(), 0755);  // the user reaches the agent's executable
    const std::string casa = amb.dir + "/casa";
    fs::create_directory(casa);
    ASSERT_EQ(::chown(casa.c_str(), sem, sem), 0);

    std::vector<std::string> base;
    for (const std::string& v : agente.env)
        if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0) base.push_back(v);
    for (const std::string& home : {std::string("HOME=") + casa, std::string("HOME=/tmp"), std::string()}) {
        SCOPED_TRACE(home.empty() ? "sem HOME" : home);
        std::vector<std::string> env = base;
        if (!home.empty()) env.push_back(home);
        const std::string id = std::to_string(sem);
        TProcessoTeste p("/usr/bin/setpriv",
                         {"--reuid=" + id, "--regid=" + id, "--clear-groups", amb.exe, "--proteger-chave"}, env,
                         CHAVE);
        EXPECT_EQ(p.Esperar(30000), 1) << p.saida << p.erros;
        EXPECT_NE(p.erros.find("o usuario " + id + " nao tem pasta pessoal na base de usuarios do sistema"),
                  std::string::npos)
            << p.erros;
        EXPECT_EQ(p.saida.find("vdrp"), std::string::npos) << "no protected value without a key of the user's";
        EXPECT_TRUE(fs::is_empty(casa)) << "HOME is not the user's home folder";
        EXPECT_TRUE(doUsuarioEmTmp().empty()) << "nothing of the user's in /tmp";
    }
}
#endif
