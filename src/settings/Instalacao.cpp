#include "settings/Instalacao.h"
#include "platform/Protecao.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"

TResultadoInstalacao GravaDadosInstalacao(const std::string& arquivo, const std::string& url,
                                          const std::string& chave) {
    std::string urlGravar = Aparado(url);
    if (!urlGravar.empty()) {
        std::string normalizada;
        if (!ValidaUrl(urlGravar, normalizada)) return TResultadoInstalacao::UrlRecusada;
        urlGravar = normalizada;
    }
    const std::string chaveGravar = Aparado(chave);
    if (!ChaveSemEspaco(chaveGravar)) return TResultadoInstalacao::ChaveRecusada;

    // Both checked before either is written: a refused value leaves the file as it was.
    if (!urlGravar.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Url", urlGravar);
    if (!chaveGravar.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Key", ProtegerTexto(chaveGravar));
    return TResultadoInstalacao::Gravado;
}
