#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// XDR as Firebird's wire uses it: big-endian 32- and 64-bit integers, and byte strings sent as
// their length then the bytes, padded with zeros to a multiple of four.

// Builds the bytes of one or more packets.
class TEscritaXdr {
public:
    TEscritaXdr& Int32(int32_t v);
    TEscritaXdr& Int64(int64_t v);
    // Length, bytes and padding.
    TEscritaXdr& Bytes(std::string_view b);
    TEscritaXdr& Bytes(const std::vector<uint8_t>& b) {
        return Bytes(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    // Bytes and padding, without a length (fixed-size values).
    TEscritaXdr& Opaco(const void* p, size_t n);
    std::vector<uint8_t>& Dados() { return dados_; }
    bool Vazio() const { return dados_.empty(); }
    void Limpa() { dados_.clear(); }

private:
    std::vector<uint8_t> dados_;
};

// Where a TLeituraXdr takes its bytes from: a connection, or memory (tests, fuzzing).
class IFonteBytes {
public:
    virtual ~IFonteBytes() = default;
    // Exactly `n` bytes into `destino`; raises when they cannot come.
    virtual void Le(void* destino, size_t n) = 0;
};

// Bytes from memory; raises EErro past the end.
class TFonteMemoria : public IFonteBytes {
public:
    TFonteMemoria(const void* p, size_t n) : p_(static_cast<const uint8_t*>(p)), n_(n) {}
    void Le(void* destino, size_t n) override;
    size_t Restante() const { return n_; }

private:
    const uint8_t* p_;
    size_t n_;
};

// Reads XDR values. Every length read from the peer is checked against the limit the caller
// gives before anything is allocated for it.
class TLeituraXdr {
public:
    explicit TLeituraXdr(IFonteBytes& fonte) : fonte_(fonte) {}
    int32_t Int32();
    int64_t Int64();
    // A length-prefixed byte string of at most `maximo` bytes; a longer one raises.
    std::string Bytes(size_t maximo);
    // `n` bytes and their padding.
    void Opaco(void* destino, size_t n);
    std::string Opaco(size_t n);
    void Pula(size_t n);
    // While set, every byte read is also appended to `destino` (a row kept as it came).
    void Grava(std::string* destino) { gravacao_ = destino; }

private:
    void Le(void* destino, size_t n);
    IFonteBytes& fonte_;
    std::string* gravacao_ = nullptr;
};

// Little-endian integers of info and parameter buffers.
int64_t InteiroLE(const uint8_t* p, size_t n);
inline size_t Preenchimento(size_t n) { return (4 - (n & 3)) & 3; }
