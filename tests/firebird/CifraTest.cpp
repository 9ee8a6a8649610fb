/*
 * Checks the ChaCha20 stream cipher and the choice and set-up of wire encryption for a Firebird
 * connection, against known answers. Hex helpers turn readable vectors into bytes and back, and
 * the cipher is exercised for fixed vectors, for calls of uneven size and at its counter's limits.
 * A second group of helpers builds the server's tagged key list by hand; the tests parse it,
 * choose a plugin from it, and compare the cipher then created with a plain ChaCha20 keyed
 * independently. Cipher objects keep their stream position, so each comparison starts from a fresh
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "firebird/ChaCha20.h"
#include "firebird/CifraFb.h"
#include "platform/Erro.h"
#include "platform/Sha.h"

using namespace std::literals;

namespace {

// Two digits make one byte, so "0a1f" gives 0x0a 0x1f. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::string DeHex(std::string_view h) {
    std::string r;
    for (size_t i = 0; i + 1 < h.size(); i += 2) r.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return r;
}

std::string Hex(std::string_view b) {
    static const char* D = "0123456789abcdef";
    std::string r;
    // The bytes are read as unsigned char so that the shift gives an index from 0 to 15; with a
    // signed char, 0xbb would be negative and index before the table.
    for (unsigned char c : b) {
        r.push_back(D[c >> 4]);
        r.push_back(D[c & 15]);
    }
    return r;
}

// The hex must hold at least 64 digits: the copy takes 32 bytes without looking at the decoded
// size.
std::array<uint8_t, 32> Chave(std::string_view hex) {
    const std::string b = DeHex(hex);
    std::array<uint8_t, 32> k{};
    for (size_t i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(b[i]);
    return k;
}

// The text comes by value, so the caller's copy stays as it was, while the cipher comes by
// reference and its stream position moves on by the text's size.
std::string Cifra(TChaCha20& c, std::string texto) {
    c.Aplica(reinterpret_cast<uint8_t*>(texto.data()), texto.size());
    return texto;
}

const std::string_view CHAVE_ZERO = "0000000000000000000000000000000000000000000000000000000000000000";
const std::string_view CHAVE_SEQ = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// 114 bytes: one whole 64-byte block and 50 bytes of a second, so the vector also covers a partly
// used block.
const std::string_view SUNSCREEN =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.";

}  // namespace

// RFC 8439's vectors (2.4.2 and A.1: the keystream is the cipher of zeros). Each whose nonce
// begins with four zero bytes is also the 64-bit-counter form with the other eight bytes.
TEST(ChaCha20, Rfc8439Vectors) {
    struct {
        const char* nome;
        std::string_view chave, nonce;
        uint32_t contador;
        std::string texto;
        std::string_view cifradoHex;
    } casos[] = {
        {"A.1 #1", CHAVE_ZERO, "000000000000000000000000", 0, std::string(64, '\0'),
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
         "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
        {"A.1 #2", CHAVE_ZERO, "000000000000000000000000", 1, std::string(64, '\0'),
         "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
         "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
        {"A.1 #3", "0000000000000000000000000000000000000000000000000000000000000001", "000000000000000000000000", 1,
         std::string(64, '\0'),
         "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
         "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
        {"A.1 #5", CHAVE_ZERO, "000000000000000000000002", 0, std::string(64, '\0'),
         "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
         "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d"},
        {"2.4.2", CHAVE_SEQ, "000000000000004a00000000", 1, std::string(SUNSCREEN),
         "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
         "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
         "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
         "5af90bbf74a35be6b40b8eedf2785e42874d"},
    };
    for (const auto& c : casos) {
        TChaCha20 ietf(Chave(c.chave), DeHex(c.nonce), c.contador);
        EXPECT_EQ(Hex(Cifra(ietf, c.texto)), c.cifradoHex) << c.nome;
        if (c.nonce.substr(0, 8) == "00000000") {
            // Skipping eight hex digits drops the nonce's four zero bytes and leaves eight:
            // "000000000000004a00000000" becomes "0000004a00000000". The dropped word is where the
            // longer counter keeps its high half, zero for these small counters.
            TChaCha20 curto(Chave(c.chave), DeHex(c.nonce.substr(8)), c.contador);
            EXPECT_EQ(Hex(Cifra(curto, c.texto)), c.cifradoHex) << c.nome << " (contador de 64 bits)";
        }
        // Deciphering is the same operation.
        TChaCha20 volta(Chave(c.chave), DeHex(c.nonce), c.contador);
        EXPECT_EQ(Cifra(volta, DeHex(c.cifradoHex)), c.texto) << c.nome;
    }
}

// The stream goes on across calls of any size, as packets cut it.
TEST(ChaCha20, PiecesGiveTheSameStreamAsOneCall) {
    TChaCha20 umaVez(Chave(CHAVE_SEQ), DeHex("000000000000004a00000000"), 1);
    const std::string inteiro = Cifra(umaVez, std::string(SUNSCREEN));
    // The sizes sit around the 64-byte block: 63 leaves one keystream byte over for the next call,
    // 64 ends on the boundary and 65 crosses it.
    for (size_t passo : {1u, 3u, 63u, 64u, 65u, 100u}) {
        TChaCha20 c(Chave(CHAVE_SEQ), DeHex("000000000000004a00000000"), 1);
        std::string t(SUNSCREEN);
        // The minimum trims the last piece: with steps of 100, the 114 bytes go as 100 and then
        // 14.
        for (size_t i = 0; i < t.size(); i += passo)
            c.Aplica(reinterpret_cast<uint8_t*>(t.data()) + i, std::min(passo, t.size() - i));
        EXPECT_EQ(t, inteiro) << "passo " << passo;
    }
}

// ChaCha64's counter carries into its second word (the keystream made by OpenSSL 3.0's chacha20,
// whose counter carries the same way); ChaCha's 32-bit counter does not wrap: it refuses.
TEST(ChaCha20, CountersAtTheirLimits) {
    // The 128 zeros take two blocks, the first at counter 0xFFFFFFFF and the second at
    // 0x100000000, so the second half is right only if the carry happens.
    TChaCha20 longo(Chave(CHAVE_SEQ), DeHex("0102030405060708"), 0xFFFFFFFFu);
    EXPECT_EQ(Hex(Cifra(longo, std::string(128, '\0'))),
              "3b6550a12f42a6bc3c696dfa385e898f5db8bb3d08902ae6a37d320cf856254c"
              "28bf3490780956d9131f7b5b0d4005a5f1264332bbf464b45fcc4bcb6d5f6c43"
              "04220a5961510e72677e0d3339946e4f9592160ac17cef9e822009b7d5488b50"
              "c2a0fcefdb8209f9443b3ed9d85308cf1d546c9f08b31b81e9ad5cd8f5a039ee");

    TChaCha20 curto(Chave(CHAVE_SEQ), DeHex("000000000000000000000000"), 0xFFFFFFFFu);
    std::string bloco(64, '\0');
    // The block at the last counter value is still usable in full; only the byte after it, which
    // needs another block, is refused.
    curto.Aplica(reinterpret_cast<uint8_t*>(bloco.data()), bloco.size());
    uint8_t mais = 0;
    EXPECT_THROW(curto.Aplica(&mais, 1), EErro);
    EXPECT_THROW(TChaCha20(Chave(CHAVE_SEQ), DeHex("0000000000000000000000"), 0), EErro);  // 11 bytes
}

namespace {

// Tag, length in one byte, then the value. A value over 255 bytes would have its length cut by the
// cast, so the tests keep values short.
std::string Clumplet(uint8_t tag, std::string_view v) {
    std::string r(1, static_cast<char>(tag));
    r.push_back(static_cast<char>(v.size()));
    r.append(v);
    return r;
}

// Tag 0 carries the key type, tag 1 the plugin names and each tag 3 a plugin's name, a zero byte
// and its IV. For ChaCha64 with IV8 that last value is 8 + 1 + 8 = 17 bytes.
std::string Lista(std::string_view plugins, std::vector<std::pair<std::string_view, std::string_view>> ivs,
                  std::string_view tipo = "Symmetric") {
    std::string r = Clumplet(0, tipo) + Clumplet(1, plugins);
    for (auto [p, iv] : ivs) r += Clumplet(3, std::string(p) + '\0' + std::string(iv));
    return r;
}

const std::string IV8 = "\x01\x02\x03\x04\x05\x06\x07\x08";
// The s suffix keeps the four zero bytes; a plain literal would end at the first of them and give
// a 12-byte IV.
const std::string IV16 = "abcdefghijkl\0\0\0\0"s;

}  // namespace

// Arc4 is taken only when no ChaCha variant is usable, wherever the list puts it. A ChaCha variant
// is usable only with an IV under its own name and of a size it accepts; between two usable ones
// the server's order decides.
TEST(CifraFb, ChoiceFollowsTheServersOrderAndPrefersChaCha) {
    struct {
        const char* nome;
        std::string lista;
        std::string_view plugin;  // "" = none
    } casos[] = {
        {"4.0 defaults", Lista("ChaCha64 ChaCha Arc4", {{"ChaCha64", IV8}, {"ChaCha", IV16}}), "ChaCha64"},
        {"ChaCha first", Lista("ChaCha ChaCha64", {{"ChaCha64", IV8}, {"ChaCha", IV16}}), "ChaCha"},
        {"Arc4 listed first", Lista("Arc4, ChaCha64", {{"ChaCha64", IV8}}), "ChaCha64"},
        {"ChaCha only", Lista("ChaCha", {{"ChaCha", IV16}}), "ChaCha"},
        {"12-byte IV", Lista("ChaCha", {{"ChaCha", IV16.substr(0, 12)}}), "ChaCha"},
        {"3.0: Arc4 only", Lista("Arc4", {}), "Arc4"},
        {"no IV (protocol 15)", Lista("ChaCha64 ChaCha Arc4", {}), "Arc4"},
        {"no IV, no Arc4", Lista("ChaCha64 ChaCha", {}), ""},
        {"IV of the wrong size", Lista("ChaCha64 Arc4", {{"ChaCha64", IV16}}), "Arc4"},
        {"IV of another plugin", Lista("ChaCha64", {{"ChaCha", IV16}}), ""},
        {"another key type", Lista("ChaCha64 Arc4", {{"ChaCha64", IV8}}, "Other"), ""},
        {"unknown plugin", Lista("Fancy", {}), ""},
        {"known auth plugins first", Clumplet(2, "Srp256, Srp") + Lista("ChaCha64", {{"ChaCha64", IV8}}), "ChaCha64"},
        {"two packets' lists", Lista("Arc4", {}) + Lista("ChaCha64 Arc4", {{"ChaCha64", IV8}}), "ChaCha64"},
        {"empty", "", ""},
    };
    for (const auto& c : casos) {
        const auto e = EscolheCifraFb(LeChavesServidor(c.lista));
        EXPECT_EQ(e ? e->plugin : "", c.plugin) << c.nome;
        if (e && e->plugin == "ChaCha64") {
            // The choice must also carry the IV sent for that plugin, since the cipher is later
            // built from both.
            EXPECT_EQ(e->especificos, IV8) << c.nome;
        }
    }
}

TEST(CifraFb, ListRunningPastItsEndIsRefused) {
    const std::string boa = Lista("ChaCha64", {{"ChaCha64", IV8}});
    // The list is 11 + 10 + 19 = 40 bytes, so of the cuts from 1 to 39 only those at 11 and 21
    // fall between clumplets.
    for (size_t corte = 1; corte < boa.size(); ++corte) {
        const std::string cortada = boa.substr(0, corte);
        // Cut between two clumplets, the list is whole; inside one, it is refused.
        bool limite = false;
        // Each step passes the tag and length bytes plus the length read from the second one.
        for (size_t p = 0; p < boa.size(); p += 2 + static_cast<uint8_t>(boa[p + 1]))
            if (p == corte) limite = true;
        if (limite) EXPECT_NO_THROW(LeChavesServidor(cortada)) << corte;
        else EXPECT_THROW(LeChavesServidor(cortada), EErro) << corte;
    }
}

// The plugins' ciphers as Firebird's make them: ChaCha's key is the SHA-256 of the session key,
// with the server's IV; ChaCha (16-byte IV) takes its last four bytes as a big-endian counter.
TEST(CifraFb, CiphersDeriveTheirKeyFromTheSessionKey) {
    const std::string sessao = DeHex("0123456789abcdef0123456789abcdef01234567");  // SRP's 20 bytes
    TSha256 sha;
    sha.Atualiza(sessao.data(), sessao.size());
    const auto chave = sha.Final();
    // 100 bytes reach into a second block, so the counter's advance is compared too.
    const std::string zeros(100, '\0');
    // Nonce and counter are written out by hand from each IV: one ending in 00 00 01 02 starts at
    // counter 0x0102, or 258, and a 12-byte IV, having no counter bytes, starts at 0.
    struct {
        std::string plugin, iv;
        std::string nonce;
        uint32_t contador;
    } casos[] = {
        {"ChaCha64", IV8, IV8, 0},
        {"ChaCha", IV16, IV16.substr(0, 12), 0},
        {"ChaCha", "abcdefghijkl\0\0\x01\x02"s, "abcdefghijkl", 0x0102},
        {"ChaCha", "abcdefghijkl", "abcdefghijkl", 0},
    };
    for (const auto& c : casos) {
        auto cifra = CriaCifraFb({c.plugin, c.iv}, sessao);
        std::string t = zeros;
        cifra->Aplica(reinterpret_cast<uint8_t*>(t.data()), t.size());
        TChaCha20 esperado(chave, c.nonce, c.contador);
        EXPECT_EQ(Hex(t), Hex(Cifra(esperado, zeros))) << c.plugin << " IV " << Hex(c.iv);
    }
    // Creation refuses an IV of the wrong size, a five-byte session key for ChaCha64 and a plugin
    // name it does not know.
    EXPECT_THROW(CriaCifraFb({"ChaCha64", IV16}, sessao), EErro);
    EXPECT_THROW(CriaCifraFb({"ChaCha64", IV8}, "curta"), EErro);
    EXPECT_THROW(CriaCifraFb({"Outra", ""}, sessao), EErro);
    // Arc4 takes the session key itself.
    auto arc4 = CriaCifraFb({"Arc4", ""}, "Key");
    std::string t = "Plaintext";
    arc4->Aplica(reinterpret_cast<uint8_t*>(t.data()), t.size());
    // The widely published RC4 example for this key and text.
    EXPECT_EQ(Hex(t), "bbf316e8d940af0ad3");
}
