// Wire encryption over arbitrary servers' key lists and arbitrary packet cuts. The input's
// first byte gives the key list's length; the list follows (as a server sends it: tag, one-byte
// length, bytes); then a 20-byte session key; the rest is the traffic, cut into packets at the
// sizes its bytes name.
//
// What must hold: reading the list raises only EErro, and only when a clumplet runs past the
// end; the plugin chosen is the model's (the first ChaCha or ChaCha64 of a "Symmetric" key, in
// the server's order, that came with an IV of its size, else Arc4 when listed); the cipher of
// that choice gives, for the traffic cut anywhere, the same bytes as one pass over it; both
// directions made alike undo each other; and ChaCha's keystream is OpenSSL's chacha20 with
// the same SHA-256 key and IV (its counter in front, as OpenSSL takes it), up to the point
// where a 32-bit counter would wrap, where ours refuses.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "firebird/CifraFb.h"
#include "platform/Erro.h"
#include "platform/Sha.h"

namespace {

std::optional<TEscolhaCifraFb> Modelo(const std::string& lista, bool& bem) {
    bem = true;
    std::string tipo;
    std::vector<std::pair<std::string, std::vector<std::string>>> chaves;  // plugins per key, in order
    std::vector<std::vector<std::pair<std::string, std::string>>> ivs;
    size_t pos = 0;
    while (pos < lista.size()) {
        if (pos + 2 > lista.size() || pos + 2 + static_cast<uint8_t>(lista[pos + 1]) > lista.size()) {
            bem = false;
            return std::nullopt;
        }
        const uint8_t tag = static_cast<uint8_t>(lista[pos]);
        const std::string v = lista.substr(pos + 2, static_cast<uint8_t>(lista[pos + 1]));
        pos += 2 + v.size();
        if (tag == 0) tipo = v;
        if (tag == 1) {
            std::vector<std::string> nomes;
            std::string atual;
            for (char c : v + " ") {
                if (c == ' ' || c == ',' || c == ';' || c == '\t') {
                    if (!atual.empty()) nomes.push_back(atual);
                    atual.clear();
                } else {
                    atual += c;
                }
            }
            chaves.push_back({tipo, nomes});
            ivs.emplace_back();
        }
        if (tag == 3 && !ivs.empty() && v.find('\0') != std::string::npos)
            ivs.back().push_back({v.substr(0, v.find('\0')), v.substr(v.find('\0') + 1)});
    }
    bool arc4 = false;
    for (size_t k = 0; k < chaves.size(); ++k) {
        if (chaves[k].first != "Symmetric") continue;
        for (const auto& p : chaves[k].second) {
            arc4 = arc4 || p == "Arc4";
            for (const auto& [nome, iv] : ivs[k]) {
                if (nome != p) continue;
                if ((p == "ChaCha64" && iv.size() == 8) || (p == "ChaCha" && (iv.size() == 12 || iv.size() == 16)))
                    return TEscolhaCifraFb{p, iv};
            }
        }
    }
    if (arc4) return TEscolhaCifraFb{"Arc4", ""};
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t n = std::min<size_t>(data[0], size - 1);
    const std::string lista(reinterpret_cast<const char*>(data + 1), n);
    bool bem;
    const auto modelo = Modelo(lista, bem);
    std::optional<TEscolhaCifraFb> escolha;
    try {
        escolha = EscolheCifraFb(LeChavesServidor(lista));
        if (!bem) std::abort();
    } catch (const EErro&) {
        if (bem) std::abort();
        return 0;
    }
    if (escolha.has_value() != modelo.has_value()) std::abort();
    if (!escolha) return 0;
    if (escolha->plugin != modelo->plugin || escolha->especificos != modelo->especificos) std::abort();

    const uint8_t* resto = data + 1 + n;
    size_t tamResto = size - 1 - n;
    if (tamResto < 20) return 0;
    const std::string sessao(reinterpret_cast<const char*>(resto), 20);
    resto += 20;
    tamResto -= 20;
    const std::vector<uint8_t> trafego(resto, resto + tamResto);

    auto umaVez = CriaCifraFb(*escolha, sessao);
    auto emPedacos = CriaCifraFb(*escolha, sessao);
    auto volta = CriaCifraFb(*escolha, sessao);
    std::vector<uint8_t> inteiro = trafego, pedacos = trafego;
    bool esgotou = false;
    try {
        umaVez->Aplica(inteiro.data(), inteiro.size());
    } catch (const EErro&) {
        esgotou = true;
    }
    size_t feito = 0;
    bool esgotouPedacos = false;
    try {
        for (size_t i = 0; feito < pedacos.size(); ++i) {
            const size_t corte = std::min<size_t>(1 + trafego[i % trafego.size()] % 97, pedacos.size() - feito);
            emPedacos->Aplica(pedacos.data() + feito, corte);
            feito += corte;
        }
    } catch (const EErro&) {
        esgotouPedacos = true;
    }
    if (esgotou != esgotouPedacos) std::abort();
    // Only ChaCha with a counter given near its end can run out on this little traffic.
    if (esgotou) {
        if (escolha->plugin != "ChaCha" || escolha->especificos.size() != 16) std::abort();
        uint64_t contador = 0;
        for (size_t i = 12; i < 16; ++i) contador = (contador << 8) | static_cast<uint8_t>(escolha->especificos[i]);
        if (contador + (trafego.size() + 63) / 64 <= 0x100000000ull) std::abort();
        return 0;
    }
    if (inteiro != pedacos) std::abort();
    std::vector<uint8_t> desfeito = inteiro;
    volta->Aplica(desfeito.data(), desfeito.size());
    if (desfeito != trafego) std::abort();

    if (escolha->plugin == "Arc4") return 0;
    TSha256 sha;
    sha.Atualiza(sessao.data(), sessao.size());
    const auto chave = sha.Final();
    // OpenSSL's IV: the 32-bit counter (little-endian), then 12 bytes; ChaCha64's 64-bit
    // counter is its first 8 bytes, the nonce the other 8.
    std::array<uint8_t, 16> iv{};
    const std::string& e = escolha->especificos;
    if (escolha->plugin == "ChaCha64") {
        std::memcpy(iv.data() + 8, e.data(), 8);
    } else {
        uint32_t contador = 0;
        if (e.size() == 16)
            for (size_t i = 12; i < 16; ++i) contador = (contador << 8) | static_cast<uint8_t>(e[i]);
        for (int i = 0; i < 4; ++i) iv[static_cast<size_t>(i)] = static_cast<uint8_t>(contador >> (8 * i));
        std::memcpy(iv.data() + 4, e.data(), 12);
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> openssl(trafego.size() + 16);
    int saida = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_chacha20(), nullptr, chave.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx, openssl.data(), &saida, trafego.data(), static_cast<int>(trafego.size())) != 1)
        std::abort();
    EVP_CIPHER_CTX_free(ctx);
    if (static_cast<size_t>(saida) != trafego.size() || !std::equal(inteiro.begin(), inteiro.end(), openssl.begin()))
        std::abort();
    return 0;
}
