#include "firebird/Xdr.h"

#include <cstring>

#include "platform/Erro.h"

TEscritaXdr& TEscritaXdr::Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                          static_cast<uint8_t>(u)};
    dados_.insert(dados_.end(), b, b + 4);
    return *this;
}

TEscritaXdr& TEscritaXdr::Int64(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    Int32(static_cast<int32_t>(u >> 32));
    return Int32(static_cast<int32_t>(u & 0xFFFFFFFFu));
}

TEscritaXdr& TEscritaXdr::Opaco(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    dados_.insert(dados_.end(), b, b + n);
    dados_.insert(dados_.end(), Preenchimento(n), 0);
    return *this;
}

TEscritaXdr& TEscritaXdr::Bytes(std::string_view b) {
    Int32(static_cast<int32_t>(b.size()));
    return Opaco(b.data(), b.size());
}

void TFonteMemoria::Le(void* destino, size_t n) {
    if (n > n_) throw EErro("resposta do servidor Firebird incompleta");
    if (n) std::memcpy(destino, p_, n);
    p_ += n;
    n_ -= n;
}

void TLeituraXdr::Le(void* destino, size_t n) {
    fonte_.Le(destino, n);
    if (gravacao_) gravacao_->append(static_cast<const char*>(destino), n);
}

int32_t TLeituraXdr::Int32() {
    uint8_t b[4];
    Le(b, 4);
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

int64_t TLeituraXdr::Int64() {
    const auto alto = static_cast<uint32_t>(Int32());
    const auto baixo = static_cast<uint32_t>(Int32());
    return static_cast<int64_t>((uint64_t{alto} << 32) | baixo);
}

void TLeituraXdr::Pula(size_t n) {
    uint8_t lixo[256];
    while (n > 0) {
        const size_t parte = n < sizeof lixo ? n : sizeof lixo;
        Le(lixo, parte);
        n -= parte;
    }
}

void TLeituraXdr::Opaco(void* destino, size_t n) {
    Le(destino, n);
    Pula(Preenchimento(n));
}

std::string TLeituraXdr::Opaco(size_t n) {
    std::string s(n, '\0');
    Opaco(s.data(), n);
    return s;
}

std::string TLeituraXdr::Bytes(size_t maximo) {
    const int32_t n = Int32();
    if (n < 0 || static_cast<size_t>(n) > maximo)
        throw EErro("resposta do servidor Firebird inválida: um campo declara " + std::to_string(n) +
                    " bytes, mais do que os " + std::to_string(maximo) + " possíveis");
    return Opaco(static_cast<size_t>(n));
}

int64_t InteiroLE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
    // Sign-extend from the value's own width, as the server's little-endian fields are signed.
    if (n > 0 && n < 8 && (p[n - 1] & 0x80)) v |= ~uint64_t{0} << (8 * n);
    return static_cast<int64_t>(v);
}
