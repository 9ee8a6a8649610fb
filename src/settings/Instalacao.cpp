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

    // A value read back is cut at PERFIL_MAX_VALOR: a longer protected key would no longer open.
    const std::string protegida = chaveGravar.empty() ? std::string() : ProtegerTexto(chaveGravar);
    if (protegida.size() > PERFIL_MAX_VALOR) return TResultadoInstalacao::ChaveLonga;

    // Everything checked before anything is written: a refused value leaves the file as it was.
    if (!urlGravar.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Url", urlGravar);
    if (!protegida.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Key", protegida);
    return TResultadoInstalacao::Gravado;
}
