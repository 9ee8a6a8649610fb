#pragma once
#include <string_view>
#include "shell/Formulario.h"

// Each control of the form has a numeric id derived from its name in the form's table, so
// that code and tests find a control by name: GetDlgItem(parent, IdControle("Edit1")).
namespace Ids {

inline constexpr int BASE_CONTROLES = 1000;  // + place in Formulario::CONTROLES
inline constexpr int BASE_ABAS = 1100;       // + place in Formulario::ABAS
inline constexpr int BASE_CAMPOS = 1200;     // + place in Formulario::LINHAS_PASTAS
inline constexpr int BASE_ROTULOS = 1300;
inline constexpr int BASE_SELETORES = 1400;
inline constexpr int Sair1 = 1900;           // the icon menu's item

}  // namespace Ids

// The id of a named control (for a row's label: "Label_" + its key), 0 when unknown.
constexpr int IdControle(std::string_view nome) {
    using namespace Formulario;
    for (size_t i = 0; i < CONTROLES.size(); ++i)
        if (nome == CONTROLES[i].nome) return Ids::BASE_CONTROLES + int(i);
    for (size_t i = 0; i < ABAS.size(); ++i)
        if (nome == ABAS[i].nome) return Ids::BASE_ABAS + int(i);
    for (size_t i = 0; i < LINHAS_PASTAS.size(); ++i) {
        if (nome == LINHAS_PASTAS[i].chave) return Ids::BASE_CAMPOS + int(i);
        if (nome == LINHAS_PASTAS[i].botao) return Ids::BASE_SELETORES + int(i);
        if (nome.substr(0, 6) == "Label_" && nome.substr(6) == LINHAS_PASTAS[i].chave)
            return Ids::BASE_ROTULOS + int(i);
    }
    if (nome == "Sair1") return Ids::Sair1;
    return 0;
}
