/*
 * Checks and writes signed manifests, reads and makes their keys, and hashes data in pieces, all
 * on libsodium. VerificaManifesto cuts the text at its signature line, matches the fields in
 * order, verifies the signature over the raw bytes and only then converts the values.
 * AssinaManifesto goes the other way through Corpo, whose field order must stay that of CAMPOS.
 * Refusals are raised as EErro.
 */
#include "atualizacao/Manifesto.h"
#include <sodium.h>
#include <cstring>
#include <mutex>
#include <vector>
#include "atualizacao/Versao.h"
#include "platform/Erro.h"

// The header reserves estado_ as plain bytes, so it needs no libsodium include. A hash state
// larger than that array would be written past its end, hence the check at build time.
static_assert(sizeof(crypto_hash_sha256_state) <= 512);

namespace {

// Runs before the libsodium work of each entry point that needs it. When the lambda throws,
// call_once leaves the flag unset and the next call tries again; sodium_init gives 1, not an
// error, if the library was already started.
void IniciaSodium() {
    static std::once_flag uma;
    std::call_once(uma, [] {
        if (sodium_init() < 0) throw EErro("nao foi possivel iniciar a biblioteca de assinaturas");
    });
}

// Accepts exactly 2 * n digits in either case: "7f" becomes 7 * 16 + 15 = 127. A bad digit may
// leave saida partly filled, so callers must drop it on false.
bool LeHex(const std::string& t, uint8_t* saida, size_t n) {
    if (t.size() != 2 * n) return false;
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int a = valor(t[2 * i]), b = valor(t[2 * i + 1]);
        if (a < 0 || b < 0) return false;
        saida[i] = static_cast<uint8_t>(a * 16 + b);
    }
    return true;
}

// The cast to unsigned keeps bytes above 127 from turning negative and passing for blanks. A text
// of blanks alone ends with a == b and gives an empty string.
std::string SemBrancos(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
    return s.substr(a, b - a);
}

// With no separator or colon allowed, an accepted name cannot carry a folder or drive. The
// shortest is five characters, as in "a.exe", and the ending may be in either case.
bool NomeInstaladorValido(const std::string& n) {
    if (n.size() < 5 || n.size() > 100 || n[0] == '.') return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_'))
            return false;
    std::string fim = n.substr(n.size() - 4);
    for (char& c : fim) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return fim == ".exe";
}

// VerificaManifesto reads its values by position in this list (0 is versao, 5 is chave), so a
// change of order here must be made there and in Corpo too.
constexpr const char* CAMPOS[] = {"versao", "instalador", "tamanho", "sha256", "substitui_desde", "chave"};

// These are the exact bytes that get signed, including the last line end.
std::string Corpo(const TManifesto& m, const TChavePublica& chave) {
    return std::string("versao=") + m.versao + "\ninstalador=" + m.instalador + "\ntamanho=" +
           std::to_string(m.tamanho) + "\nsha256=" + Hex(m.sha256.data(), m.sha256.size()) +
           "\nsubstitui_desde=" + m.substituiDesde + "\nchave=" + Hex(chave.data(), chave.size()) + "\n";
}

}  // namespace

// The high half of each byte comes first, in lower case: 0xAF gives "af".
std::string Hex(const uint8_t* p, size_t n) {
    static const char D[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += D[p[i] >> 4];
        s += D[p[i] & 15];
    }
    return s;
}

TChavePublica LeChavePublica(const std::string& texto) {
    TChavePublica k{};
    if (!LeHex(SemBrancos(texto), k.data(), k.size())) throw EErro("chave publica de atualizacao invalida");
    return k;
}

TChavePrivada LeChavePrivada(const std::string& texto) {
    TChavePrivada k{};
    if (!LeHex(SemBrancos(texto), k.data(), k.size())) throw EErro("chave privada de atualizacao invalida");
    return k;
}

// The private key's 64 bytes include the public one, which is how AssinaManifesto needs only the
// private key.
void GeraParDeChaves(TChavePublica& publica, TChavePrivada& privada) {
    IniciaSodium();
    crypto_sign_keypair(publica.data(), privada.data());
}

TManifesto VerificaManifesto(const std::string& bytes, const TChavePublica& chave) {
    IniciaSodium();
    if (bytes.size() > MAX_MANIFESTO)
        throw EErro("manifesto de " + std::to_string(bytes.size()) + " bytes, acima do limite de " +
                    std::to_string(MAX_MANIFESTO));
    // The last line is the signature; everything before it is what it signs.
    size_t fimCorpo = bytes.rfind("\nassinatura=");
    if (fimCorpo == std::string::npos) throw EErro("manifesto sem assinatura");
    // Steps over the line end that was matched, so it stays in the signed body, where Corpo put
    // it.
    ++fimCorpo;
    const std::string corpo = bytes.substr(0, fimCorpo);
    std::string linhaAssinatura = bytes.substr(fimCorpo + std::strlen("assinatura="));
    // The "\n" must go first, or a "\r" before it would not be the last character.
    if (!linhaAssinatura.empty() && linhaAssinatura.back() == '\n') linhaAssinatura.pop_back();
    if (!linhaAssinatura.empty() && linhaAssinatura.back() == '\r') linhaAssinatura.pop_back();
    uint8_t assinatura[crypto_sign_BYTES];
    if (!LeHex(linhaAssinatura, assinatura, sizeof assinatura)) throw EErro("manifesto sem assinatura valida (formato)");

    // The fields, each once, in their order.
    std::vector<std::string> valores;
    size_t i = 0;
    // i stands at the start of the line expected next. A field that is repeated or out of place
    // fails the prefix comparison and is reported as the missing one.
    for (const char* campo : CAMPOS) {
        const std::string prefixo = std::string(campo) + "=";
        const size_t fim = corpo.find('\n', i);
        if (fim == std::string::npos || corpo.compare(i, prefixo.size(), prefixo) != 0)
            throw EErro(std::string("manifesto mal formado: falta o campo ") + campo);
        std::string v = corpo.substr(i + prefixo.size(), fim - i - prefixo.size());
        // Only the value loses its "\r"; corpo keeps it, since the signature covers it.
        if (!v.empty() && v.back() == '\r') v.pop_back();
        valores.push_back(v);
        i = fim + 1;
    }
    // After the last field i must be just past its line end; an additional line leaves it short of
    // the body's size.
    if (i != corpo.size()) throw EErro("manifesto mal formado: campos a mais");

    TChavePublica dele{};
    if (!LeHex(valores[5], dele.data(), dele.size())) throw EErro("manifesto mal formado: chave");
    // Compared before the signature, or a manifest from another key would be logged as merely
    // having an invalid one.
    if (sodium_memcmp(dele.data(), chave.data(), chave.size()) != 0)
        throw EErro("manifesto assinado por outra chave (" + valores[5].substr(0, 16) + "...), nao pela instalada");
    if (crypto_sign_verify_detached(assinatura, reinterpret_cast<const unsigned char*>(corpo.data()), corpo.size(),
                                    chave.data()) != 0)
        throw EErro("assinatura do manifesto invalida");

    // Signed, so written by the publisher's tool; the form is still checked, a tool is no proof.
    TManifesto m;
    m.versao = valores[0];
    m.instalador = valores[1];
    m.substituiDesde = valores[4];
    if (!LeVersao(m.versao)) throw EErro("manifesto com versao invalida: " + m.versao);
    if (!LeVersao(m.substituiDesde)) throw EErro("manifesto com substitui_desde invalido: " + m.substituiDesde);
    if (!NomeInstaladorValido(m.instalador)) throw EErro("manifesto com nome de instalador invalido");
    const std::string& t = valores[2];
    // Twelve digits at most, so stoull can neither overflow nor meet text it would reject with an
    // exception other than EErro.
    if (t.empty() || t.size() > 12 || t.find_first_not_of("0123456789") != std::string::npos)
        throw EErro("manifesto com tamanho invalido");
    m.tamanho = std::stoull(t);
    if (!LeHex(valores[3], m.sha256.data(), m.sha256.size())) throw EErro("manifesto com sha256 invalido");
    return m;
}

// The fields are written as given, without the form checks; a malformed version or name is refused
// only when VerificaManifesto reads the result.
std::string AssinaManifesto(const TManifesto& m, const TChavePrivada& privada) {
    IniciaSodium();
    TChavePublica publica{};
    // The public key is taken from the private one, so the chave line always names the key that
    // signs.
    crypto_sign_ed25519_sk_to_pk(publica.data(), privada.data());
    const std::string corpo = Corpo(m, publica);
    uint8_t assinatura[crypto_sign_BYTES];
    crypto_sign_detached(assinatura, nullptr, reinterpret_cast<const unsigned char*>(corpo.data()), corpo.size(),
                         privada.data());
    return corpo + "assinatura=" + Hex(assinatura, sizeof assinatura) + "\n";
}

// The state starts here, takes any number of Atualiza calls and ends with Final. Nothing restarts
// it, so an object gives one digest.
TResumoInstalador::TResumoInstalador() {
    IniciaSodium();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(estado_));
}
// Unlike a plain memset, sodium_memzero is not optimised away when the object is about to
// disappear.
TResumoInstalador::~TResumoInstalador() { sodium_memzero(estado_, sizeof estado_); }
void TResumoInstalador::Atualiza(const void* p, size_t n) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(estado_),
                              static_cast<const unsigned char*>(p), n);
}
THash256 TResumoInstalador::Final() {
    THash256 h{};
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(estado_), h.data());
    return h;
}
