#pragma once
#include <string>
#include <vector>

// The user's proxy settings for one test, written where the system keeps them and put back
// as they were when it ends: on Linux the environment (http_proxy, https_proxy, no_proxy;
// every other proxy variable is cleared for the test); on Windows the current user's
// Internet settings, as the system's own settings page writes them (the values ProxyEnable,
// ProxyServer, ProxyOverride and AutoConfigURL, and the binary DefaultConnectionSettings
// under Connections, which is what WinHTTP reads).
class TProxyDoUsuario {
public:
    TProxyDoUsuario();  // starts with no proxy at all
    ~TProxyDoUsuario();
    TProxyDoUsuario(const TProxyDoUsuario&) = delete;
    TProxyDoUsuario& operator=(const TProxyDoUsuario&) = delete;

    // One proxy ("127.0.0.1:PORT") for every scheme, and the hosts that go straight.
    void Define(const std::string& proxy, const std::vector<std::string>& excecoes = {});
    void Nenhum();

#ifdef _WIN32
    // The settings as Windows writes them: a proxy list in its own form ("h:p" or
    // "http=h:p;https=h:p"), the bypass list in its form ("a;*.b;<local>"), a PAC script's
    // URL and automatic detection.
    void DefineWindows(const std::string& proxy, const std::string& excecoes, const std::string& urlScript,
                       bool autoDetecta);
    // Only the plain values (ProxyEnable, ProxyServer, ProxyOverride, AutoConfigURL), as
    // policies and older tools write them, the binary record left as it is.
    void DefineSoValores(const std::string& proxy, const std::string& excecoes, const std::string& urlScript);
#endif

private:
    struct Guardado;
    Guardado* guardado_;
};
