#pragma once
#include <cstddef>
#include <string>

// One GET from the update channel, with the portal's rules: HTTPS certificates checked by the
// system's TLS (and on Windows by the agent too), the PC's proxy, no redirect followed. The
// answer is cut, and the call fails, as soon as it passes `maximo` bytes; the connection must
// come within `conexaoMs` and the whole answer within `respostaMs` of the request.
struct TBaixaCanal {
    bool ok = false;     // the transfer ended; `status` says what the server answered
    long status = 0;
    bool excedeu = false;  // failed because the answer passed `maximo`
    std::string erro;    // why it failed, when !ok
    std::string corpo;
};
TBaixaCanal BaixaDoCanal(const std::string& url, size_t maximo, long conexaoMs, long respostaMs);
