#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include "settings/TiposDocumento.h"

// The settings file: the executable's path with ".ini".
std::string ArquivoConfiguracao();

// The folder settings of section DATA, in the order the scan cycle passes over them: kind
// by kind, each kind's folders in their order.
struct TPastaConfig {
    const char* chave;  // key in DATA, also the name of its window field
    uint8_t tipo;       // document kind, an index of TIPOS_DOCUMENTO
};
inline constexpr std::array<TPastaConfig, QTD_PASTAS> PASTAS_CONFIG = [] {
    std::array<TPastaConfig, QTD_PASTAS> r{};
    size_t n = 0;
    for (size_t t = 0; t < TIPOS_DOCUMENTO.size(); ++t)
        for (const TPastaTipo& p : TIPOS_DOCUMENTO[t].pastas)
            if (p.chave) r[n++] = {p.chave, static_cast<uint8_t>(t)};
    return r;
}();
// The window's folder keys in the order the form loads and saves them.
inline constexpr std::array<const char*, QTD_CAMPOS_PASTA> ORDEM_CHAVES_JANELA = [] {
    std::array<const char*, QTD_CAMPOS_PASTA> r{};
    size_t n = 0;
    for (size_t lugar = 0; lugar < TIPOS_DOCUMENTO.size(); ++lugar)
        for (const TTipoDocumento& t : TIPOS_DOCUMENTO)
            if (t.ordemFormulario == int(lugar))
                for (const TPastaTipo& p : t.pastas)
                    if (p.chave && p.NaJanela()) r[n++] = p.chave;
    return r;
}();

// Section and key names.
namespace Secao {
inline constexpr const char* DATA = "DATA";
inline constexpr const char* WEBSERVICE = "WEBSERVICE";
inline constexpr const char* CONFIG = "config";
inline constexpr const char* BANCO = "BANCO";
inline constexpr const char* BANCO_ERP = "BANCO_ERP";
inline constexpr const char* ATUALIZACAO = "ATUALIZACAO";
}

// [ATUALIZACAO] Url: the update channel (the folder that holds its manifest), https only;
// empty, the default, leaves updates off. Read after each cycle of a long-running agent.
inline constexpr const char* CHAVE_URL_ATUALIZACAO = "Url";
std::string LerUrlAtualizacao(const std::string& ini);
// Whether the URL's scheme is https (in any letter case).
bool UrlHttps(const std::string& url);

// Process-wide portal values, under one lock held only for the copy.
std::string GetUrlPortal();
void SetUrlPortal(const std::string& v);
std::string GetChavePortal();
void SetChavePortal(const std::string& v);

// Connection values of the local store ([BANCO], read once at start-up) and of the
// ERP ([BANCO_ERP], read by each ERP sync).
struct TBancoLocal {
    std::string DriverID, Server, Port, Database, User, Password;
};
struct TBancoERP {
    std::string Server, Port, Database, User, Password;
    // CONEXAO_SEGURA: "1" connects only with SRP and wire encryption (no Legacy_Auth, no
    // protocol before 13, no connection in clear); anything else, the default "0", also takes
    // what a Firebird 2.5 server needs.
    std::string ConexaoSegura;
};
extern TBancoLocal BancoLocal;
extern TBancoERP BancoERP;

// Start-up: fills BancoLocal from [BANCO]. When DRIVERID and DATABASE are both absent,
// the store is an SQLite file named like the executable with ".db", beside it.
void LerBancoLocal();
// Each ERP sync: fills BancoERP from [BANCO_ERP] with its defaults.
void LerBancoERP();
std::string SenhaPadraoERP();
std::string ServidorPadraoERP();

// [config] uploads_simultaneos: how many file uploads a folder pass keeps under way at
// once; 1 is the one-at-a-time pass. Read by every cycle. Absent, or not an integer, gives
// the default; a value out of range counts as the nearest bound.
inline constexpr int UPLOADS_SIMULTANEOS_PADRAO = 4;
inline constexpr int UPLOADS_SIMULTANEOS_MAXIMO = 16;
int LerUploadsSimultaneos(const std::string& ini);

// Checks a portal URL; gives its normalised form (ending in "/") in `saida`.
bool ValidaUrl(const std::string& texto, std::string& saida);

// True for a plain "http://" URL to a host other than this computer: the key and the
// documents would cross the network unprotected. Loopback ("localhost", 127.0.0.0/8, ::1)
// never leaves the computer and stays quiet; so does every "https://" URL.
bool UrlSemProtecao(const std::string& url);

// Trimmed: leading and trailing characters of code 32 and below removed.
std::string Aparado(const std::string& s);
