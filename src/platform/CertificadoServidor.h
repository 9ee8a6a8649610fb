#pragma once
#include <string>

// The check of a TLS server's certificate that Windows' TLS (Schannel) leaves to its caller
// where it does not make it itself: Wine's Schannel completes the handshake with any
// certificate. The chain is built against the system's trust store for server
// authentication and checked by the system's SSL policy for `host` (a host name, or an IP
// address, matched against the certificate's IP addresses); revocation stays Schannel's own,
// best-effort check. `contexto` is the Schannel security context (CtxtHandle*) of the
// connection. Gives "" when the certificate passes, otherwise the reason.
//
// On Linux libcurl's OpenSSL has already made the whole check; there is nothing to call.
std::string ConfereCertificadoSchannel(void* contexto, const std::string& host);
