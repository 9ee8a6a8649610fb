#include "firebird/Srp.h"

#include <tommath.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Aleatorio.h"
#include "platform/Erro.h"
#include "platform/Sha.h"

namespace {

// The group of Firebird's SRP plugins (1024 bits, generator 2).
constexpr const char* PRIMO_HEX =
    "E67D2E994B2F900C3F41F08F5BB2627ED0D49EE1FE767A52EFCD565CD6E768812C3E1E9CE8F0A8BEA6CB13CD29DDEBF7A96D4A9"
    "3B55D488DF099A15C89DCB0640738EB2CBDD9A8F7BAB561AB1B0DC1C6CDABF303264A08D1BCA932D1F1EE428B619D970F342ABA"
    "9A65793B8B2F041AE5364350C16F735F56ECBCA87BD57B29E7";
constexpr uint32_t GERADOR = 2;
// The private exponent as Firebird's own client draws it: 128 random bytes, reduced mod N.
constexpr size_t BYTES_PRIVADA = 128;

void Confere(mp_err e) {
    if (e != MP_OKAY) throw EErro("falha no cálculo da autenticação SRP");
}

// An mp_int that frees itself.
class TNumero {
public:
    TNumero() { Confere(mp_init(&v_)); }
    ~TNumero() { mp_clear(&v_); }
    TNumero(const TNumero&) = delete;
    TNumero& operator=(const TNumero&) = delete;
    mp_int* operator&() { return &v_; }
    const mp_int* p() const { return &v_; }

    static void DeBytes(TNumero& n, const std::vector<uint8_t>& b) {
        Confere(mp_from_ubin(&n, b.data(), b.size()));
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(mp_ubin_size(&v_));
        size_t escritos = 0;
        if (!b.empty()) Confere(mp_to_ubin(&v_, b.data(), b.size(), &escritos));
        b.resize(escritos);
        return b;
    }

private:
    mp_int v_;
};

int ValorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<uint8_t> BytesDeHex(std::string_view hex) {
    if (hex.empty()) throw EErro("chave SRP do servidor vazia");
    std::vector<uint8_t> b;
    b.reserve(hex.size() / 2 + 1);
    size_t i = 0;
    if (hex.size() % 2) {
        const int v = ValorHex(hex[0]);
        if (v < 0) throw EErro("chave SRP do servidor com caractere inválido");
        b.push_back(static_cast<uint8_t>(v));
        i = 1;
    }
    for (; i < hex.size(); i += 2) {
        const int a = ValorHex(hex[i]), c = ValorHex(hex[i + 1]);
        if (a < 0 || c < 0) throw EErro("chave SRP do servidor com caractere inválido");
        b.push_back(static_cast<uint8_t>(a * 16 + c));
    }
    return b;
}

std::string HexDeBytes(const std::vector<uint8_t>& b) {
    static const char* DIGITOS = "0123456789ABCDEF";
    std::string s;
    s.reserve(b.size() * 2);
    for (uint8_t x : b) {
        s.push_back(DIGITOS[x >> 4]);
        s.push_back(DIGITOS[x & 15]);
    }
    return s;
}

// One hash over pieces, SHA-1 or SHA-256, as a byte vector.
class THash {
public:
    explicit THash(bool sha256) {
        if (sha256) h256_.emplace();
        else h1_.emplace();
    }
    THash& Mais(const void* p, size_t n) {
        h256_ ? h256_->Atualiza(p, n) : h1_->Atualiza(p, n);
        return *this;
    }
    THash& Mais(std::string_view s) { return Mais(s.data(), s.size()); }
    THash& Mais(const std::vector<uint8_t>& b) { return Mais(b.data(), b.size()); }
    std::vector<uint8_t> Final() {
        if (h256_) {
            const auto d = h256_->Final();
            return {d.begin(), d.end()};
        }
        const auto d = h1_->Final();
        return {d.begin(), d.end()};
    }

private:
    std::optional<TSha1> h1_;
    std::optional<TSha256> h256_;
};

}  // namespace

struct TClienteSrp::Impl {
    TNumero n, g, k, a, A;

    void Prepara(const std::vector<uint8_t>& privada) {
        Confere(mp_read_radix(&n, PRIMO_HEX, 16));
        mp_set_u32(&g, GERADOR);
        // k = H(N, g) with g padded to the size of N, as SRP-6a writes it.
        const auto bytesN = n.Bytes();
        std::vector<uint8_t> gPreenchido(bytesN.size(), 0);
        gPreenchido.back() = static_cast<uint8_t>(GERADOR);
        TNumero::DeBytes(k, THash(false).Mais(bytesN).Mais(gPreenchido).Final());
        TNumero::DeBytes(a, privada);
        Confere(mp_mod(a.p(), n.p(), &a));
        Confere(mp_exptmod(g.p(), a.p(), n.p(), &A));
    }
    // A public key of 0 or 1 gives the exchange away: drawn again, as Firebird's client does.
    bool ChaveUtil() const { return mp_cmp_d(A.p(), 1) == MP_GT; }
};

TClienteSrp::TClienteSrp() : impl_(new Impl) {
    std::vector<uint8_t> privada(BYTES_PRIVADA);
    try {
        do {
            BytesAleatorios(privada.data(), privada.size());
            impl_->Prepara(privada);
        } while (!impl_->ChaveUtil());
    } catch (...) {
        delete impl_;
        throw;
    }
}

TClienteSrp::TClienteSrp(std::string_view privadaHex) : impl_(new Impl) {
    try {
        impl_->Prepara(BytesDeHex(privadaHex));
    } catch (...) {
        delete impl_;
        throw;
    }
}

TClienteSrp::~TClienteSrp() { delete impl_; }

int TClienteSrp::BitsDaChavePrivada() const { return mp_count_bits(impl_->a.p()); }

std::string TClienteSrp::ChavePublicaHex() const { return HexDeBytes(impl_->A.Bytes()); }

TClienteSrp::TProva TClienteSrp::Prova(std::string_view usuario, std::string_view senha, std::string_view sal,
                                       std::string_view bHex, bool sha256) const {
    Impl& s = *impl_;
    TNumero B, u, x, gx, kgx, dif, ux, aux, S, hn, hg, n1;
    TNumero::DeBytes(B, BytesDeHex(bHex));
    Confere(mp_mod(B.p(), s.n.p(), &dif));
    if (mp_iszero(dif.p())) throw EErro("o servidor enviou uma chave SRP inválida");

    TNumero::DeBytes(u, THash(false).Mais(s.A.Bytes()).Mais(B.Bytes()).Final());
    const auto credencial = THash(false).Mais(usuario).Mais(":").Mais(senha).Final();
    TNumero::DeBytes(x, THash(false).Mais(sal).Mais(credencial).Final());

    // S = (B - k·g^x) ^ (a + u·x) mod N; the server reduces the exponent mod N as well.
    Confere(mp_exptmod(s.g.p(), x.p(), s.n.p(), &gx));
    Confere(mp_mulmod(s.k.p(), gx.p(), s.n.p(), &kgx));
    Confere(mp_submod(B.p(), kgx.p(), s.n.p(), &dif));
    Confere(mp_mulmod(u.p(), x.p(), s.n.p(), &ux));
    Confere(mp_addmod(s.a.p(), ux.p(), s.n.p(), &aux));
    Confere(mp_exptmod(dif.p(), aux.p(), s.n.p(), &S));
    const auto K = THash(false).Mais(S.Bytes()).Final();

    TNumero::DeBytes(hn, THash(false).Mais(s.n.Bytes()).Final());
    TNumero::DeBytes(hg, THash(false).Mais(s.g.Bytes()).Final());
    Confere(mp_exptmod(hn.p(), hg.p(), s.n.p(), &n1));
    const auto hu = THash(false).Mais(usuario).Final();
    TNumero n2;
    TNumero::DeBytes(n2, hu);
    const auto M = THash(sha256)
                       .Mais(n1.Bytes())
                       .Mais(n2.Bytes())
                       .Mais(sal)
                       .Mais(s.A.Bytes())
                       .Mais(B.Bytes())
                       .Mais(K)
                       .Final();
    return {HexDeBytes(M), std::string(K.begin(), K.end())};
}

std::string UsuarioSrp(std::string_view usuario) {
    if (usuario.size() >= 2 && usuario.front() == '"' && usuario.back() == '"') {
        std::string r;
        for (size_t i = 1; i + 1 < usuario.size(); ++i) {
            r.push_back(usuario[i]);
            if (usuario[i] == '"' && i + 2 < usuario.size() && usuario[i + 1] == '"') ++i;
        }
        return r;
    }
    std::string r(usuario);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}
