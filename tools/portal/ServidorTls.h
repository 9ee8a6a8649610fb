#pragma once
// TLS for the loopback portals (the reference portal and the tests' scripted one), through
// cpp-httplib's OpenSSL server: Linux only, the Windows build has no OpenSSL.
#include <openssl/ssl.h>
#include <string>

struct TOpcoesTls {
    std::string certificado;  // PEM file: the server's certificate, then any intermediates
    std::string chave;        // PEM file: its private key
    int versao = 0;           // 11, 12 or 13 forces TLS 1.1, 1.2 or 1.3; 0 takes 1.2 or 1.3
};

// Sets up a server context for `o`; false when a file does not load or the version is not 0, 12 or 13.
bool PreparaContextoTls(SSL_CTX& ctx, const TOpcoesTls& o);

// Handshakes the context has completed since it was made: full ones (a key exchange each,
// one round trip more for the client) and those that resumed an earlier session.
struct TContagemTls {
    long completos = 0;
    long retomados = 0;
};
TContagemTls ContagemTls(SSL_CTX* ctx);

// After each handshake of `ctx`, the counts are written to `arquivo` as
// {"completos":N,"retomados":M} (replaced whole), for whoever watches the portal from outside
// (the benchmark, the tests under Wine). One file per process.
void GravaContagemTls(SSL_CTX& ctx, const std::string& arquivo);
