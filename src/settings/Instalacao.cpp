#include "settings/Instalacao.h"
#include "platform/Protecao.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"

TResultadoInstalacao GravaDadosInstalacao(const std::string& arquivo, const std::string& url,
                                          const std::string& chave, const std::string& canal) {
    std::string urlGravar = Aparado(url);
    if (!urlGravar.empty()) {
        std::string normalizada;
        if (!ValidaUrl(urlGravar, normalizada)) return TResultadoInstalacao::UrlRecusada;
        urlGravar = normalizada;
    }
    std::string canalGravar = Aparado(canal);
    if (!canalGravar.empty()) {
        std::string normalizada;
        if (!ValidaUrl(canalGravar, normalizada) || !UrlHttps(normalizada)) return TResultadoInstalacao::CanalRecusado;
        canalGravar = normalizada;
    }
    const std::string chaveGravar = Aparado(chave);
    if (!ChaveSemEspaco(chaveGravar)) return TResultadoInstalacao::ChaveRecusada;

    // A value read back is cut at PERFIL_MAX_VALOR: a longer protected key would no longer open.
    const std::string protegida = chaveGravar.empty() ? std::string() : ProtegerTexto(chaveGravar);
    if (protegida.size() > PERFIL_MAX_VALOR) return TResultadoInstalacao::ChaveLonga;

    // Everything checked before anything is written: a refused value leaves the file as it was.
    if (!urlGravar.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Url", urlGravar);
    if (!protegida.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Key", protegida);
    if (!canalGravar.empty()) GravarPerfil(arquivo, Secao::ATUALIZACAO, CHAVE_URL_ATUALIZACAO, canalGravar);
    return TResultadoInstalacao::Gravado;
}
