#include "platform/CertificadoServidor.h"

// libcurl's OpenSSL checks the chain and the name before the handshake ends; the HTTP code
// asks for this check only of a Schannel connection.
std::string ConfereCertificadoSchannel(void*, const std::string&) { return ""; }
