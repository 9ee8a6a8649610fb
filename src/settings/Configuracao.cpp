/*
 * Locates the .ini file beside the executable and turns its entries into the values the program
 * works with. The portal URL and key live in two strings behind one mutex, reached through their
 * getters and setters. The two connection readers fill a local struct and assign it to its global
 * at the end, so a read that throws leaves the earlier values whole. The URL checks work on text
 * alone and touch no shared state.
 */
#include "settings/Configuracao.h"
#include <algorithm>
#include <cctype>
#include "platform/Proxy.h"
#include "platform/Sistema.h"
#include "settings/Perfil.h"

#ifndef VENDRILL_ERP_SENHA_PADRAO
#error "VENDRILL_ERP_SENHA_PADRAO must come from the build settings"
#endif

TBancoLocal BancoLocal;
TBancoERP BancoERP;

namespace {
std::mutex travaPortal;
std::string urlPortal, chavePortal;

// The executable's path with its extension replaced (or appended).
std::string ExecutavelCom(const std::string& extensao) {
    std::string exe = CaminhoExecutavel();
    size_t barra = exe.rfind('/');
    size_t ponto = exe.rfind('.');
    // A dot counts as an extension only inside the file name and not as its first character:
    // "/opt/app.d/agente" becomes "/opt/app.d/agente.ini", and "/opt/.agente" becomes
    // "/opt/.agente.ini".
    if (ponto != std::string::npos && (barra == std::string::npos || ponto > barra + 1))
        exe.erase(ponto);
    return exe + extensao;
}
}  // namespace

std::string ArquivoConfiguracao() { return ExecutavelCom(".ini"); }

std::string GetUrlPortal() {
    std::lock_guard<std::mutex> g(travaPortal);
    return urlPortal;
}
void SetUrlPortal(const std::string& v) {
    std::lock_guard<std::mutex> g(travaPortal);
    urlPortal = v;
}
std::string GetChavePortal() {
    std::lock_guard<std::mutex> g(travaPortal);
    return chavePortal;
}
void SetChavePortal(const std::string& v) {
    std::lock_guard<std::mutex> g(travaPortal);
    chavePortal = v;
}

std::string Aparado(const std::string& s) {
    // The kept range is [a, b): " \tabc\r\n" ends with a = 2 and b = 5. Text made only of blanks
    // ends with a equal to b and gives an empty string.
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
    return s.substr(a, b - a);
}

void LerBancoLocal() {
    const std::string ini = ArquivoConfiguracao();
    const std::optional<std::string> driver = LerPerfilSeHouver(ini, Secao::BANCO, "DRIVERID");
    const std::optional<std::string> banco = LerPerfilSeHouver(ini, Secao::BANCO, "DATABASE");
    TBancoLocal b;
    // Absent differs from empty here: when either key exists, even with no value, the SQLite
    // default does not apply and the other one stays empty.
    if (!driver && !banco) {
        // A first run without an installer: an SQLite file beside the executable.
        b.DriverID = "SQLite";
        b.Database = ExecutavelCom(".db");
    } else {
        b.DriverID = driver.value_or("");
        b.Database = banco.value_or("");
    }
    b.Server = LerPerfil(ini, Secao::BANCO, "SERVER", "");
    b.Port = LerPerfil(ini, Secao::BANCO, "PORT", "");
    b.User = LerPerfil(ini, Secao::BANCO, "USER", "");
    b.Password = LerPerfilCredencial(ini, Secao::BANCO, "PASSWORD", "");
    const std::string& d = b.Database;
    // A name with no drive, no leading "\\" and no leading "/" is relative and gets the
    // executable's folder in front, whatever the current directory is.
    bool temDrive = d.size() >= 2 && d[1] == ':';
    bool unc = d.rfind("\\\\", 0) == 0;
    if (!d.empty() && !temDrive && !unc && d[0] != '/') b.Database = PastaExecutavel() + d;
    BancoLocal = b;
}

std::string SenhaPadraoERP() { return VENDRILL_ERP_SENHA_PADRAO; }
std::string ServidorPadraoERP() { return "localhost"; }

void LerBancoERP() {
    const std::string ini = ArquivoConfiguracao();
    TBancoERP b;
    // The defaults stand in only for absent keys; "PORT=" with nothing after it gives an empty
    // port.
    b.Server = LerPerfil(ini, Secao::BANCO_ERP, "SERVER", ServidorPadraoERP());
    b.Port = LerPerfil(ini, Secao::BANCO_ERP, "PORT", "3050");
    b.Database = LerPerfil(ini, Secao::BANCO_ERP, "DATABASE", "");
    b.User = LerPerfil(ini, Secao::BANCO_ERP, "USER", "SYSDBA");
    b.Password = LerPerfilCredencial(ini, Secao::BANCO_ERP, "PASSWORD", SenhaPadraoERP());
    // Reading already drops outer blanks and then a pair of quotes; this trim also removes blanks
    // that stood inside the quotes.
    b.ConexaoSegura = Aparado(LerPerfil(ini, Secao::BANCO_ERP, "CONEXAO_SEGURA", "0"));
    BancoERP = b;
}

int LerUploadsSimultaneos(const std::string& ini) {
    long long n = 0;
    // "0" gives 1 and "50" gives 16, but a number beyond 32 bits is refused by TextoParaInteiro
    // and gives the default, not the upper bound. That refusal also keeps the cast below in range.
    if (!TextoParaInteiro(LerPerfil(ini, Secao::CONFIG, "uploads_simultaneos", ""), n))
        return UPLOADS_SIMULTANEOS_PADRAO;
    return static_cast<int>(std::clamp<long long>(n, 1, UPLOADS_SIMULTANEOS_MAXIMO));
}

std::string LerUrlAtualizacao(const std::string& ini) {
    return Aparado(LerPerfil(ini, Secao::ATUALIZACAO, CHAVE_URL_ATUALIZACAO, ""));
}

bool UrlHttps(const std::string& url) {
    std::string esquema = Aparado(url).substr(0, 8);
    for (char& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return esquema == "https://";
}

bool ValidaUrl(const std::string& texto, std::string& saida) {
    std::string t = Aparado(texto);
    // Only the text is lowered, so the prefix must be passed in lower case.
    auto comeca = [&t](const char* prefixo, size_t n) {
        if (t.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(t[i])) != prefixo[i]) return false;
        return true;
    };
    size_t inicio;
    if (comeca("https://", 8)) inicio = 8;
    else if (comeca("http://", 7)) inicio = 7;
    else { saida = t; return false; }
    size_t fim = t.find('/', inicio);
    std::string host = t.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
    if (host.empty() || host.find(' ') != std::string::npos) { saida = t; return false; }
    if (t.back() != '/') t += '/';
    saida = t;
    return true;
}

namespace {

bool Ipv4DeLoopback(const std::string& h) {
    // Four decimal parts, the first 127.
    int partes = 0;
    size_t i = 0;
    // The "<=" gives a trailing dot one more, empty part, so "127.0.0." is refused. After the last
    // part `i` passes the size and the loop ends.
    while (i <= h.size()) {
        size_t fim = h.find('.', i);
        if (fim == std::string::npos) fim = h.size();
        const std::string p = h.substr(i, fim - i);
        // Length and digits are tested before std::stoi, which would throw on other text.
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255)
            return false;
        if (partes == 0 && std::stoi(p) != 127) return false;
        ++partes;
        i = fim + 1;
    }
    return partes == 4;
}

}  // namespace

bool UrlSemProtecao(const std::string& url) {
    const TDestinoUrl d = DestinoDaUrl(Aparado(url));
    if (d.esquema != "http") return false;
    std::string host = d.host;
    // "localhost." is the fully qualified spelling of "localhost"; without dropping the dot it
    // would count as another computer.
    if (!host.empty() && host.back() == '.') host.pop_back();
    return !(host == "localhost" || host == "::1" || Ipv4DeLoopback(host));
}
