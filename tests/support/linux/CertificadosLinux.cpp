/*
 * Builds a throwaway set of certificates on disk with OpenSSL: a CA, a folder laid out as a trust
 * store, and server pairs that differ in the one point a TLS client should accept or refuse.
 * GeraCertificados drives it: each pair gets a fresh key, Certificado fills in and signs the X.509
 * structure, and GravaPem writes the results to the paths that CertificadosEm gives. A CA has to
 * exist before its servers, since its certificate and key sign them.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include "support/CertificadosTeste.h"

namespace fs = std::filesystem;

namespace {

// One deleter for the OpenSSL objects and the stdio file, so an exception from Exige halfway
// through still releases what was already made.
struct TLibera {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(FILE* f) const { std::fclose(f); }
};
using TChave = std::unique_ptr<EVP_PKEY, TLibera>;
using TCert = std::unique_ptr<X509, TLibera>;

void Exige(bool ok, const char* oque) {
    if (!ok) throw std::runtime_error(std::string("certificados de teste: ") + oque);
}

TChave NovaChave() {
    TChave k(EVP_RSA_gen(2048));
    Exige(k != nullptr, "EVP_RSA_gen");
    return k;
}

// The context ties the extension to a subject and an issuer, from which "hash" and "keyid" are
// computed, so `c` must already have its public key. X509_add_ext stores a copy, so `e` still
// frees the original.
void Extensao(X509* c, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, c, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, TLibera> e(X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor));
    Exige(e && X509_add_ext(c, e.get(), -1) == 1, "extensao");
}

// A certificate for `nome` valid from `deDias` to `ateDias` days from now, signed by
// `emissor` with `chaveEmissor` (itself when both are null: a CA's own certificate).
TCert Certificado(const char* nome, EVP_PKEY* chave, long deDias, long ateDias, const char* nomesAlternativos,
                  X509* emissor, EVP_PKEY* chaveEmissor) {
    static long serie = 1;
    TCert c(X509_new());
    Exige(c != nullptr, "X509_new");
    X509_set_version(c.get(), 2);
    // The counter keeps certificates made within the same second apart: the first one in a process
    // gets the time plus 2, the next one plus 3.
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), ++serie + static_cast<long>(std::time(nullptr)));
    // Days become seconds relative to now: -10 and -1 give a validity that began 864000 seconds
    // ago and ended 86400 seconds ago.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), deDias * 86400);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), ateDias * 86400);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* n = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vendrill testes"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nome), -1, -1, 0);
    const bool ca = emissor == nullptr;
    X509* assina = ca ? c.get() : emissor;
    X509_set_issuer_name(c.get(), X509_get_subject_name(assina));
    if (ca) {
        Extensao(c.get(), assina, NID_basic_constraints, "critical,CA:TRUE");
        Extensao(c.get(), assina, NID_key_usage, "critical,keyCertSign,cRLSign");
        Extensao(c.get(), assina, NID_subject_key_identifier, "hash");
    } else {
        Extensao(c.get(), assina, NID_basic_constraints, "critical,CA:FALSE");
        Extensao(c.get(), assina, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        Extensao(c.get(), assina, NID_ext_key_usage, "serverAuth");
        Extensao(c.get(), assina, NID_subject_alt_name, nomesAlternativos);
        // "keyid" copies the issuer's subject key identifier, which is why a CA gets one above.
        Extensao(c.get(), assina, NID_authority_key_identifier, "keyid");
    }
    // The signature covers the content set so far, so this has to stay the last change.
    Exige(X509_sign(c.get(), ca ? chave : chaveEmissor, EVP_sha256()) > 0, "X509_sign");
    return c;
}

void GravaPem(const std::string& caminho, X509* c, EVP_PKEY* k) {
    std::unique_ptr<FILE, TLibera> f(std::fopen(caminho.c_str(), "w"));
    Exige(f != nullptr, "fopen");
    if (c) Exige(PEM_write_X509(f.get(), c) == 1, "PEM_write_X509");
    if (k) Exige(PEM_write_PrivateKey(f.get(), k, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM_write_PrivateKey");
}

void Servidor(const TParCertificado& par, const char* nome, long de, long ate, const char* alternativos, X509* ca,
              EVP_PKEY* chaveCa) {
    TChave k = NovaChave();
    TCert c = Certificado(nome, k.get(), de, ate, alternativos, ca, chaveCa);
    GravaPem(par.certificado, c.get(), nullptr);
    GravaPem(par.chave, nullptr, k.get());
}

}  // namespace

TCertificadosTeste GeraCertificados(const std::string& dir) {
    TCertificadosTeste r = CertificadosEm(dir);
    fs::create_directories(r.confianca);
    TChave chaveCa = NovaChave();
    TCert ca = Certificado("Vendrill AC de teste", chaveCa.get(), -1, 30, nullptr, nullptr, nullptr);
    GravaPem(r.ca, ca.get(), nullptr);
    // The folder as Debian lays out /etc/ssl/certs: the bundle libcurl reads by default,
    // and the CA under its subject hash, as OpenSSL's directory lookup wants it.
    GravaPem(r.confianca + "/ca-certificates.crt", ca.get(), nullptr);
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(ca.get()));
    GravaPem(r.confianca + "/" + hash, ca.get(), nullptr);

    const char* const local = "IP:127.0.0.1,DNS:localhost";
    Servidor(r.bom, "127.0.0.1", -1, 30, local, ca.get(), chaveCa.get());
    Servidor(r.outroNome, "portal.exemplo", -1, 30, "DNS:portal.exemplo", ca.get(), chaveCa.get());
    Servidor(r.vencido, "127.0.0.1", -10, -1, local, ca.get(), chaveCa.get());
    TChave chaveOutra = NovaChave();
    TCert outra = Certificado("AC desconhecida", chaveOutra.get(), -1, 30, nullptr, nullptr, nullptr);
    // In date and with the right names, but `outra` is not written to disk, so a client that
    // trusts the folder above finds no chain to it.
    Servidor(r.estranho, "127.0.0.1", -1, 30, local, outra.get(), chaveOutra.get());
    return r;
}
