#include <gtest/gtest.h>
#include "platform/Proxy.h"

TEST(Proxy, TargetOfTheUrl) {
    struct Caso { const char* url; const char* esquema; const char* host; int porta; };
    const Caso casos[] = {
        {"http://Portal.Exemplo.com.br/api/x", "http", "portal.exemplo.com.br", 80},
        {"https://portal.exemplo.com.br/", "https", "portal.exemplo.com.br", 443},
        {"HTTPS://portal:8443/a?b=c", "https", "portal", 8443},
        {"http://127.0.0.1:5000", "http", "127.0.0.1", 5000},
        {"http://[::1]:8080/x", "http", "::1", 8080},
        {"https://[2001:db8::1]/", "https", "2001:db8::1", 443},
        {"http://usuario:senha@portal:81/", "http", "portal", 81},
        {"http://portal#ancora", "http", "portal", 80},
    };
    for (const auto& c : casos) {
        const TDestinoUrl d = DestinoDaUrl(c.url);
        EXPECT_EQ(d.esquema, c.esquema) << c.url;
        EXPECT_EQ(d.host, c.host) << c.url;
        EXPECT_EQ(d.porta, c.porta) << c.url;
    }
}

TEST(Proxy, ProxyFromThePerSchemeList) {
    struct Caso { const char* lista; const char* esquema; const char* proxy; };
    const Caso casos[] = {
        {"proxy.local:3128", "https", "http://proxy.local:3128"},
        {"proxy.local:3128", "http", "http://proxy.local:3128"},
        {"http=p1:80;https=p2:443", "https", "http://p2:443"},
        {"http=p1:80;https=p2:443", "http", "http://p1:80"},
        {"HTTPS=p2:443", "https", "http://p2:443"},
        {"https=p2:443", "http", ""},            // no entry for plain HTTP: direct
        {"ftp=f:21;geral:8080", "http", "http://geral:8080"},
        {"geral:8080;https=p2:443", "https", "http://p2:443"},
        {"socks=s:1080", "https", ""},           // WinHTTP does not speak SOCKS
        {"  http=p1:80  https=p2:443 ", "https", "http://p2:443"},
        {"http://p3:8080", "https", "http://p3:8080"},
        {"https=", "https", ""},
        {"", "http", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(ProxyDaLista(c.lista, c.esquema), c.proxy) << c.lista << " " << c.esquema;
}

TEST(Proxy, BypassList) {
    struct Caso { const char* lista; const char* url; bool direto; };
    const Caso casos[] = {
        {"portal.exemplo.com.br", "https://PORTAL.exemplo.com.br/x", true},
        {"portal.exemplo.com.br", "https://outro.exemplo.com.br/x", false},
        {"*.exemplo.com.br", "https://portal.exemplo.com.br/", true},
        {"*.exemplo.com.br", "https://exemplo.com.br/", false},
        {"*.exemplo.com.br", "https://portal.exemplo.com.br.golpe.net/", false},
        {"10.*;192.168.*", "http://192.168.0.10:8080/", true},
        {"10.*;192.168.*", "http://110.1.1.1/", false},
        {"*contab*", "https://portal-contabil.net/", true},
        {"<local>", "https://servidor/", true},
        {"<LOCAL>", "https://servidor.empresa/", false},
        {"<local>", "http://[::1]:8080/", false},
        {"a.com b.com;c.com", "https://b.com/", true},
        {"portal:8443", "https://portal:8443/", true},
        {"portal:8443", "https://portal/", false},
        {"https://portal", "https://portal/", true},
        {"https://portal", "http://portal/", false},
        {"[::1]", "http://[::1]:8080/", true},
        {"::1", "http://[::1]:8080/", true},
        {"127.0.0.1", "http://127.0.0.1:5000/", true},
        {"127.0.0.1", "http://localhost:5000/", false},
        {"", "http://portal/", false},
        {";;", "http://portal/", false},
    };
    for (const auto& c : casos) EXPECT_EQ(NaListaDeExcecoes(c.lista, DestinoDaUrl(c.url)), c.direto) << c.lista << " " << c.url;
}

TEST(Proxy, RouteOfTheFixedSettings) {
    using M = TRotaProxy::TModo;
    struct Caso { const char* proxy; const char* excecoes; const char* url; M modo; const char* via; };
    const Caso casos[] = {
        {"p:3128", "", "https://portal/", M::Proxy, "http://p:3128"},
        {"p:3128", "portal", "https://portal/", M::Direto, ""},
        {"p:3128", "<local>", "https://portal.com/", M::Proxy, "http://p:3128"},
        {"https=p:3128", "", "http://portal/", M::Direto, ""},
        {"", "", "https://portal/", M::Direto, ""},
        {"", "portal", "https://portal/", M::Direto, ""},
    };
    for (const auto& c : casos) {
        TConfiguracaoProxy conf;
        conf.proxy = c.proxy;
        conf.excecoes = c.excecoes;
        const TRotaProxy r = RotaDaConfiguracao(conf, c.url);
        EXPECT_EQ(r.modo, c.modo) << c.proxy << " " << c.excecoes << " " << c.url;
        EXPECT_EQ(r.proxy, c.via) << c.proxy << " " << c.excecoes << " " << c.url;
    }
}
