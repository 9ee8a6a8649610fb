#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// A SHA-1 digest, as bytes.
using THashSha1 = std::array<uint8_t, 20>;

// SHA-1 of a stream of bytes, fed in pieces (OpenSSL on Linux, CNG on Windows).
class TSha1 {
public:
    TSha1();  // raises EErro when the system cannot give the algorithm
    ~TSha1();
    TSha1(const TSha1&) = delete;
    TSha1& operator=(const TSha1&) = delete;

    void Atualiza(const void* dados, size_t tam);  // raises EErro
    // The digest of everything fed so far; the object is done afterwards.
    THashSha1 Final();  // raises EErro

private:
    void* ctx_ = nullptr;
};
