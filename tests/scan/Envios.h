#pragma once
#include <map>
#include <string>
#include "portal/uFileUploadXML.h"
#include "support/PortalTeste.h"

// The uploads that reached the portal, as (document, route): each file part carries a
// document made by DocumentoTeste, named by its <id>.
inline std::multimap<std::string, std::string> EnviosPorDocumento(const TPortalTeste& portal) {
    std::multimap<std::string, std::string> r;
    for (const auto& q : portal.Requisicoes())
        if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO)) {
            const size_t a = f->conteudo.find("<id>"), b = f->conteudo.find("</id>");
            r.emplace(f->conteudo.substr(a + 4, b - a - 4), q.caminho);
        }
    return r;
}
