#include <windows.h>
#include <winhttp.h>
#include <optional>
#include "platform/Proxy.h"
#include "platform/windows/Largo.h"

namespace {

// The strings WinHTTP hands over belong to the caller, freed with GlobalFree.
struct TConfiguracaoIE {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG c{};
    ~TConfiguracaoIE() {
        if (c.lpszAutoConfigUrl) GlobalFree(c.lpszAutoConfigUrl);
        if (c.lpszProxy) GlobalFree(c.lpszProxy);
        if (c.lpszProxyBypass) GlobalFree(c.lpszProxyBypass);
    }
};

struct TInformacaoProxy {
    WINHTTP_PROXY_INFO i{};
    ~TInformacaoProxy() {
        if (i.lpszProxy) GlobalFree(i.lpszProxy);
        if (i.lpszProxyBypass) GlobalFree(i.lpszProxyBypass);
    }
};

struct TSessaoWinHttp {
    HINTERNET h = nullptr;
    ~TSessaoWinHttp() {
        if (h) WinHttpCloseHandle(h);
    }
};

std::string Texto(const wchar_t* s) { return s ? Estreito(s) : std::string(); }

const wchar_t* const INTERNET = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::string ValorTexto(const wchar_t* nome) {
    DWORD tam = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, INTERNET, nome, RRF_RT_REG_SZ, nullptr, nullptr, &tam) != ERROR_SUCCESS ||
        tam < sizeof(wchar_t))
        return "";
    std::wstring v(tam / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, INTERNET, nome, RRF_RT_REG_SZ, nullptr, v.data(), &tam) != ERROR_SUCCESS)
        return "";
    v.resize(wcsnlen(v.c_str(), v.size()));
    return Estreito(v);
}

// The user's settings are also kept as plain values beside the binary record WinHTTP reads
// (the settings page writes both; policies and older tools only the values, and Wine's
// WinHTTP reads only the record). What the record leaves unnamed, the values name.
void CompletaComValores(TConfiguracaoProxy& c) {
    DWORD ativo = 0, tam = sizeof ativo;
    const bool ligado = RegGetValueW(HKEY_CURRENT_USER, INTERNET, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &ativo,
                                     &tam) == ERROR_SUCCESS && ativo != 0;
    if (c.proxy.empty() && ligado) {
        c.proxy = ValorTexto(L"ProxyServer");
        c.excecoes = ValorTexto(L"ProxyOverride");
    }
    if (c.urlScript.empty()) c.urlScript = ValorTexto(L"AutoConfigURL");
}

// Detection and the PAC script, as WinHTTP runs them; nothing when they give no answer (no
// script found, a script that cannot be fetched or run), and the fixed settings then apply,
// as they do for the system's own programs.
std::optional<TRotaProxy> RotaAutomatica(const TConfiguracaoProxy& c, const std::string& url) {
    WINHTTP_AUTOPROXY_OPTIONS o{};
    if (c.autoDetecta) {
        o.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        o.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring script = Largo(c.urlScript);
    if (!c.urlScript.empty()) {
        o.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        o.lpszAutoConfigUrl = script.c_str();
    }
    o.fAutoLogonIfChallenged = TRUE;
    TSessaoWinHttp s;
    s.h = WinHttpOpen(L"Vendrill", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s.h) return std::nullopt;
    TInformacaoProxy info;
    if (!WinHttpGetProxyForUrl(s.h, Largo(url).c_str(), &o, &info.i)) return std::nullopt;
    TConfiguracaoProxy dada;
    if (info.i.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
        dada.proxy = Texto(info.i.lpszProxy);
        dada.excecoes = Texto(info.i.lpszProxyBypass);
    }
    return RotaDaConfiguracao(dada, url);
}

}  // namespace

TRotaProxy RotaProxySistema(const std::string& url) {
    TConfiguracaoProxy c;
    TConfiguracaoIE ie;
    // No settings at all (the call fails) is a direct connection, as for WinHTTP itself.
    if (WinHttpGetIEProxyConfigForCurrentUser(&ie.c)) {
        c.autoDetecta = ie.c.fAutoDetect != FALSE;
        c.urlScript = Texto(ie.c.lpszAutoConfigUrl);
        c.proxy = Texto(ie.c.lpszProxy);
        c.excecoes = Texto(ie.c.lpszProxyBypass);
    }
    CompletaComValores(c);
    if (c.autoDetecta || !c.urlScript.empty())
        if (auto r = RotaAutomatica(c, url)) return *r;
    return RotaDaConfiguracao(c, url);
}
