#pragma once
#include <string>
#include "support/PortalTeste.h"  // TTlsTeste
#ifndef _WIN32
#include "support/Falhas.h"  // TSobreposicao
#endif

// A throwaway certificate authority and the server certificates the TLS tests present, made
// at run time (OpenSSL, on Linux). The agent trusts only the system's store, so a test makes
// the system trust the CA inside its own mount namespace (TConfiancaTeste), never on the machine.

struct TParCertificado {
    std::string certificado;  // PEM file
    std::string chave;        // its private key, PEM file
};

// The scripted portal's TLS with this certificate; `versao` 12 or 13 forces that version.
inline TTlsTeste Tls(const TParCertificado& par, int versao = 0) { return {par.certificado, par.chave, versao}; }

struct TCertificadosTeste {
    std::string dir;
    std::string ca;             // the test CA's certificate (PEM)
    std::string confianca;      // a folder laid out as /etc/ssl/certs, holding only the test CA
    TParCertificado bom;        // 127.0.0.1 and localhost, valid now, issued by the CA
    TParCertificado outroNome;  // portal.exemplo only, issued by the CA
    TParCertificado vencido;    // 127.0.0.1 and localhost, issued by the CA, expired yesterday
    TParCertificado estranho;   // 127.0.0.1 and localhost, issued by a CA nobody trusts
};

// Writes a fresh set into `dir` (made when missing). Raises std::runtime_error.
TCertificadosTeste GeraCertificados(const std::string& dir);

// The set the tests of this process share: the one named by VENDRILL_CERTIFICADOS_TESTE
// (a folder GeraCertificados filled, as scripts/test --windows hands it to the executables
// it runs under Wine), or else one made on first use in a temporary folder.
const TCertificadosTeste& CertificadosTeste();

// The file names GeraCertificados writes, under `dir`.
TCertificadosTeste CertificadosEm(const std::string& dir);

#ifndef _WIN32
// While it lives, the system's trust store holds the test CA and nothing else: the folder
// `confianca` is bind-mounted on /etc/ssl/certs in the test process's own mount namespace,
// which the agents it starts share. OpenSSL and libcurl read it there (the bundle
// ca-certificates.crt and the hashed names), and so does Wine's crypt32.
class TConfiancaTeste {
public:
    explicit TConfiancaTeste(const TCertificadosTeste& c = CertificadosTeste()) : montagem_(c.confianca, "/etc/ssl/certs") {}

private:
    TSobreposicao montagem_;
};
#endif
