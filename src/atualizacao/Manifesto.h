#pragma once
#include <array>
#include <cstdint>
#include <string>

// The update channel's manifest: a few "name=value" lines, each ending in "\n", in this order:
//
//   versao=2.1
//   instalador=vendrill-setup-2.1.exe
//   tamanho=4812345
//   sha256=<64 hex digits of the installer>
//   substitui_desde=1.0
//   chave=<64 hex digits: the public key that signed it>
//   assinatura=<128 hex digits: Ed25519 over every byte before this line>
//
// The signature covers the bytes exactly as they travel, so nothing but the last line can
// change without breaking it. `chave` only tells a manifest signed by another key apart from a
// tampered one in the log: the signature is always checked against the key installed beside the
// executable, never against a key the manifest names.

inline constexpr size_t MAX_MANIFESTO = 4096;             // bytes
inline constexpr uint64_t MAX_INSTALADOR = 64ull << 20;   // bytes
inline constexpr const char* NOME_MANIFESTO = "vendrill.manifesto";
inline constexpr const char* NOME_CHAVE_PUBLICA = "vendrill-atualizacao.pub";

using TChavePublica = std::array<uint8_t, 32>;
using TChavePrivada = std::array<uint8_t, 64>;
using THash256 = std::array<uint8_t, 32>;

struct TManifesto {
    std::string versao;
    std::string instalador;  // a plain file name: letters, digits, ".", "-", "_", ending in ".exe"
    uint64_t tamanho = 0;
    THash256 sha256{};
    std::string substituiDesde;
};

// The manifest's fields once its form and its signature by `chave` are checked. Raises EErro
// with the reason of the refusal, in words for the log.
TManifesto VerificaManifesto(const std::string& bytes, const TChavePublica& chave);

// The text of a signed manifest (for the publishing tool and the tests).
std::string AssinaManifesto(const TManifesto& m, const TChavePrivada& privada);

// Keys as files hold them: hex digits on one line (blanks and line ends around them ignored).
// Raises EErro when the text is not a key.
TChavePublica LeChavePublica(const std::string& texto);
TChavePrivada LeChavePrivada(const std::string& texto);
void GeraParDeChaves(TChavePublica& publica, TChavePrivada& privada);
std::string Hex(const uint8_t* p, size_t n);

// SHA-256, in pieces.
class TResumoInstalador {
public:
    TResumoInstalador();
    ~TResumoInstalador();
    TResumoInstalador(const TResumoInstalador&) = delete;
    TResumoInstalador& operator=(const TResumoInstalador&) = delete;
    void Atualiza(const void* p, size_t n);
    THash256 Final();

private:
    alignas(64) unsigned char estado_[512];
};
