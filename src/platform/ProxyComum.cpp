#include "platform/Proxy.h"
#include "platform/Texto.h"
#include <vector>

namespace {

std::string Minusculas(std::string s) {
    for (char& c : s) c = MinusculaAscii(c);
    return s;
}

// Entries of a Windows list: separated by ';', and by blanks as WinHTTP also takes them.
std::vector<std::string> Entradas(const std::string& lista) {
    std::vector<std::string> r;
    std::string atual;
    for (char c : lista + ";") {
        if (c == ';' || static_cast<unsigned char>(c) <= ' ') {
            if (!atual.empty()) r.push_back(atual);
            atual.clear();
        } else {
            atual += c;
        }
    }
    return r;
}

int PortaPadrao(const std::string& esquema) { return esquema == "https" ? 443 : 80; }

// '*' is any run of characters, itself included; everything else matches itself.
bool Casa(const char* p, const char* t) {
    for (; *p; ++p, ++t) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            for (; *t; ++t)
                if (Casa(p, t)) return true;
            return false;
        }
        if (!*t || *p != *t) return false;
    }
    return !*t;
}

}  // namespace

TDestinoUrl DestinoDaUrl(const std::string& url) {
    TDestinoUrl d;
    const size_t sep = url.find("://");
    size_t inicio = 0;
    if (sep != std::string::npos) {
        d.esquema = Minusculas(url.substr(0, sep));
        inicio = sep + 3;
    }
    size_t fim = url.find_first_of("/?#", inicio);
    if (fim == std::string::npos) fim = url.size();
    std::string autoridade = url.substr(inicio, fim - inicio);
    const size_t arroba = autoridade.rfind('@');
    if (arroba != std::string::npos) autoridade.erase(0, arroba + 1);
    std::string porta;
    if (!autoridade.empty() && autoridade[0] == '[') {
        const size_t fecha = autoridade.find(']');
        d.host = autoridade.substr(1, fecha == std::string::npos ? std::string::npos : fecha - 1);
        if (fecha != std::string::npos && fecha + 1 < autoridade.size() && autoridade[fecha + 1] == ':')
            porta = autoridade.substr(fecha + 2);
    } else {
        const size_t dois = autoridade.rfind(':');
        d.host = autoridade.substr(0, dois);
        if (dois != std::string::npos) porta = autoridade.substr(dois + 1);
    }
    d.host = Minusculas(d.host);
    d.porta = PortaPadrao(d.esquema);
    if (!porta.empty() && porta.size() <= 5 && porta.find_first_not_of("0123456789") == std::string::npos)
        d.porta = std::stoi(porta);
    return d;
}

std::string ProxyDaLista(const std::string& lista, const std::string& esquema) {
    std::string geral;
    for (const std::string& e : Entradas(lista)) {
        const size_t igual = e.find('=');
        if (igual == std::string::npos) {
            if (geral.empty()) geral = e;
        } else if (Minusculas(e.substr(0, igual)) == esquema && igual + 1 < e.size()) {
            geral = e.substr(igual + 1);
            break;
        }
    }
    if (geral.empty()) return "";
    return geral.find("://") == std::string::npos ? "http://" + geral : geral;
}

bool NaListaDeExcecoes(const std::string& lista, const TDestinoUrl& destino) {
    const bool ipv6 = destino.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + destino.host + "]" : destino.host;
    for (std::string e : Entradas(lista)) {
        e = Minusculas(e);
        if (e == "<local>") {
            if (!ipv6 && destino.host.find('.') == std::string::npos) return true;
            continue;
        }
        std::string alvo = host;
        const size_t sep = e.find("://");
        if (sep != std::string::npos) alvo = destino.esquema + "://" + alvo;
        const size_t depois = sep == std::string::npos ? 0 : sep + 3;
        // A port after the host part (past the brackets of an IPv6 address).
        const size_t fecha = e.find(']', depois);
        if (e.find(':', fecha == std::string::npos ? depois : fecha) != std::string::npos)
            alvo += ":" + std::to_string(destino.porta);
        if (Casa(e.c_str(), alvo.c_str())) return true;
        // "[::1]" written without brackets.
        if (ipv6 && sep == std::string::npos && Casa(e.c_str(), destino.host.c_str())) return true;
    }
    return false;
}

TRotaProxy RotaDaConfiguracao(const TConfiguracaoProxy& c, const std::string& url) {
    TRotaProxy r;
    r.modo = TRotaProxy::TModo::Direto;
    const TDestinoUrl d = DestinoDaUrl(url);
    const std::string proxy = ProxyDaLista(c.proxy, d.esquema);
    if (proxy.empty() || NaListaDeExcecoes(c.excecoes, d)) return r;
    r.modo = TRotaProxy::TModo::Proxy;
    r.proxy = proxy;
    return r;
}

TRotaProxy TProxiesSistema::Para(const std::string& url) {
    const TDestinoUrl d = DestinoDaUrl(url);
    const std::string chave = d.esquema + "://" + d.host + ":" + std::to_string(d.porta);
    auto it = rotas_.find(chave);
    if (it == rotas_.end()) it = rotas_.emplace(chave, RotaProxySistema(url)).first;
    return it->second;
}
