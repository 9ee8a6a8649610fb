#pragma once
// The proxy a request takes, as the PC's network settings say.
//
// Linux: the HTTP layer reads http_proxy, https_proxy and no_proxy itself for every request,
// so the answer there is always "the HTTP layer's default". Windows: the current user's
// Internet settings, as WinHTTP reads them (a fixed proxy, one per scheme, the bypass list),
// and automatic detection and PAC scripts through WinHTTP's own resolver.
#include <map>
#include <string>

struct TRotaProxy {
    enum class TModo {
        Padrao,  // nothing decided here: the HTTP layer does what it does by default
        Direto,  // straight to the host, whatever else would say otherwise
        Proxy,   // through `proxy`
    };
    TModo modo = TModo::Padrao;
    std::string proxy;  // "scheme://host:port" when modo is Proxy
};

// The user's settings, as Windows keeps them.
struct TConfiguracaoProxy {
    bool autoDetecta = false;
    std::string urlScript;  // a PAC script's URL
    std::string proxy;      // "host:port", or per scheme "http=host:port;https=host:port"
    std::string excecoes;   // the bypass list: "host;*.domain;10.*;<local>"
};

// The parts of a URL that choose its proxy. Lower-case scheme and host (an IPv6 address
// without brackets); the scheme's default port when the URL names none.
struct TDestinoUrl {
    std::string esquema;
    std::string host;
    int porta = 0;
};
TDestinoUrl DestinoDaUrl(const std::string& url);

// The proxy a list gives for a scheme: the "scheme=" entry, else the first entry without a
// scheme; "" when the list gives none. The result always names its scheme ("http://h:p").
std::string ProxyDaLista(const std::string& lista, const std::string& esquema);

// Whether a bypass list sends `destino` straight to it: entries separated by ';' (or
// blanks), '*' standing for any run of characters, matched without regard to case against
// the host (or "host:port" when the entry names a port, "scheme://host" when it names a
// scheme); "<local>" matches every host name without a dot.
bool NaListaDeExcecoes(const std::string& lista, const TDestinoUrl& destino);

// The route of a fixed configuration (no detection, no script) to `url`.
TRotaProxy RotaDaConfiguracao(const TConfiguracaoProxy& c, const std::string& url);

// The route the system gives to `url` (one side per system).
TRotaProxy RotaProxySistema(const std::string& url);

// The routes of one worker's requests, asked of the system once per scheme, host and port:
// detection or a script may take a round trip, and the settings do not change within a cycle.
class TProxiesSistema {
public:
    TRotaProxy Para(const std::string& url);

private:
    std::map<std::string, TRotaProxy> rotas_;
};
