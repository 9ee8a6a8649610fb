#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The ChaCha20 stream cipher (20 rounds, 256-bit key), one object per direction, in the two
// counter forms Firebird's wire encryption uses: "ChaCha" takes a 96-bit nonce and a 32-bit
// block counter (RFC 8439), "ChaCha64" a 64-bit nonce and a 64-bit counter (the original
// form). Written here like Arc4: the Windows build has CNG and no OpenSSL, and CNG has no
// ChaCha20.
class TChaCha20 {
public:
    // `nonce` is 12 bytes (32-bit counter) or 8 bytes (64-bit counter); anything else raises.
    TChaCha20(const std::array<uint8_t, 32>& chave, std::string_view nonce, uint64_t contador = 0);
    // Enciphers or deciphers `n` bytes in place, going on where the last call ended. Raises
    // when the 32-bit counter would wrap (256 GiB on one connection): the keystream would
    // repeat.
    void Aplica(uint8_t* p, size_t n);

private:
    void Bloco();

    std::array<uint32_t, 16> estado_{};
    std::array<uint8_t, 64> fluxo_{};
    size_t usados_ = 64;  // bytes of fluxo_ already taken
    bool contador64_ = false;
    bool esgotado_ = false;
};
