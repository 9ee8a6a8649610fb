#include <gtest/gtest.h>
#ifndef _WIN32
#include <crypt.h>
#endif
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include "firebird/SenhaLegada.h"
#include "platform/Erro.h"

using namespace std::literals;

// The expected hashes came from the system's crypt(3) (libcrypt on Linux), so the table checks
// the Windows build too, where there is none to ask.
TEST(SenhaLegada, TableOfTheSystemsCrypt) {
    struct { std::string_view senha, sal, esperado; } casos[] = {
        {"", "9z", "9zretK2Kk/GLk"},
        {"", "..", "..X8NBuQ4l6uQ"},
        {"a", "9z", "9zsMhH1U05.Ck"},
        {"a", "zz", "zzJZ5PtvFqi9o"},
        {"masterke", "9z", "9zQP3LMZ/MJh."},
        {"masterkey", "9z", "9zQP3LMZ/MJh."},  // past 8 bytes nothing counts
        {"masterkey", "./", "./0vWJdWxs6Hw"},
        {"12345678", "aB", "aB75dxyE/c05M"},
        {"12345678ção", "aB", "aB75dxyE/c05M"},
        {"ação", "9z", "9zdfPj0a0xRyQ"},          // UTF-8 bytes above 0x7F inside the 8
        {"Sênha€", "Z0", "Z05v.A1xLdtHE"},
        {"\xE9", "9z", "9zmS/Ta.zgpok"},           // only the low 7 bits count: 0xE9 is "i"
        {"i", "9z", "9zmS/Ta.zgpok"},
        {"ab\0cd"sv, "9z", "9zFkKk8oL.mGA"},       // crypt(3) sees a C string: "ab"
        {"ab", "9z", "9zFkKk8oL.mGA"},
        {"\"", "9z", "9znQouYYennJk"},
        {"%", "..", "..XCA0uCON47."},
        {"$", "zz", "zzvzoTz32pwPA"},
        {"a b \"%$!", "./", "./tjAnpoMM21A"},
        {" ", "9z", "9zMlnamEt235o"},
        {"SYSDBA", "Az", "AzNCYC8OOBeJ6"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CryptDes(c.senha, c.sal), c.esperado) << '"' << c.senha << "\" com sal " << c.sal;
}

TEST(SenhaLegada, FirebirdHashIsTheCryptWithoutTheSalt) {
    // "masterkey" with "9z" as the system's crypt(3) gives it.
    EXPECT_EQ(HashSenhaLegadaFirebird("masterkey"), "QP3LMZ/MJh.");
    for (std::string_view senha : {""sv, "x"sv, "SYSDBA"sv, "masterkey"sv, "ação com espaço"sv}) {
        const std::string hash = HashSenhaLegadaFirebird(senha);
        EXPECT_EQ(hash.size(), 11u) << senha;
        EXPECT_EQ(hash, CryptDes(senha, "9z").substr(2)) << senha;
    }
}

TEST(SenhaLegada, BadSaltRaisesAnError) {
    for (std::string_view sal : {""sv, "9"sv, "9z$"sv, "!!"sv, "9 "sv, " z"sv, "é"sv, "\0z"sv, "z\0"sv}) {
        EXPECT_THROW(CryptDes("senha", sal), EErro) << '"' << sal << '"';
    }
}

#ifndef _WIN32
// Random passwords of 0 to 12 bytes of any value but NUL, so past the 8 bytes and above 0x7F,
// against the live crypt(3).
TEST(SenhaLegada, EqualToTheSystemsCrypt) {
    constexpr std::string_view alfabeto = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::mt19937 gerador(20240917);
    std::uniform_int_distribution<int> tamanho(0, 12), byte(1, 255), letra(0, 63);
    auto dados = std::make_unique<crypt_data>();
    for (int i = 0; i < 400; ++i) {
        std::string senha;
        for (int n = tamanho(gerador); n > 0; --n) senha += static_cast<char>(byte(gerador));
        const std::string sal{alfabeto[letra(gerador)], alfabeto[letra(gerador)]};
        *dados = {};
        const char* esperado = crypt_r(senha.c_str(), sal.c_str(), dados.get());
        ASSERT_NE(esperado, nullptr);
        ASSERT_EQ(CryptDes(senha, sal), esperado) << "caso " << i << ", sal " << sal;
    }
}
#endif
