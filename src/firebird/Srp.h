#pragma once
#include <string>
#include <string_view>

// The client side of the SRP-6a exchange as Firebird's "Srp" and "Srp256" plugins compute it:
// its fixed 1024-bit group, k = SHA-1(N, g padded to N's size), x = SHA-1(salt, SHA-1(user ":" password)), the
// session key K = SHA-1(S), and the proof M = H(H(N)^H(g) mod N, SHA-1(user), salt, A, B, K),
// where H is SHA-1 for "Srp" and SHA-256 for "Srp256". Numbers travel as hexadecimal text
// and are hashed as their shortest big-endian bytes.
class TClienteSrp {
public:
    TClienteSrp();  // draws the private key from the system's generator
    ~TClienteSrp();
    TClienteSrp(const TClienteSrp&) = delete;
    TClienteSrp& operator=(const TClienteSrp&) = delete;

    // A, in hexadecimal, for the first message.
    std::string ChavePublicaHex() const;

    struct TProva {
        std::string provaHex;  // M, in hexadecimal, for the server
        std::string chaveSessao;  // K (20 bytes), the wire encryption's key
    };
    // From the server's salt and B (hexadecimal). `usuario` as the server stores it (upper
    // case unless it was quoted). Raises EErro on a B the exchange must refuse (B mod N = 0).
    TProva Prova(std::string_view usuario, std::string_view senha, std::string_view sal, std::string_view bHex,
                 bool sha256) const;

    // For tests: how many bits the private exponent has (about 1024 when drawn).
    int BitsDaChavePrivada() const;
    // For tests: a fixed private key (hexadecimal) instead of a random one.
    explicit TClienteSrp(std::string_view privadaHex);

private:
    struct Impl;
    Impl* impl_;
};

// The user name as SRP hashes it: quoted names lose their quotes (a doubled quote inside
// stands for one), others are taken in upper case, as the server stores them.
std::string UsuarioSrp(std::string_view usuario);
