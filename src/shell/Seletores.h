#pragma once
// The folder pickers' click handlers, written once for both shells: each handler keeps its
// name and answers its row's picker button, and fills that row's field. A shell declares
// them in its form class TForm1 with VENDRILL_DECLARA_SELETORES, defines them with
// VENDRILL_DEFINE_SELETORES (the class gives PreenchePasta(const char* chave)), and finds the
// handler of a row with CliquesDasLinhas<TForm1>().
#include <array>
#include <cstddef>
#include <string_view>
#include "shell/Formulario.h"

// Handler, picker button.
#define VENDRILL_SELETORES(X)               \
    X(btn_nfce_xmlClick, "SpeedButton1")    \
    X(btn_nfce_cancelClick, "SpeedButton2") \
    X(btn_nfce_inutiliClick, "SpeedButton3") \
    X(btn_nfe_xmlClick, "SpeedButton4")     \
    X(btn_nfe_cancelClick, "SpeedButton5")  \
    X(btn_nfe_inutiliClick, "SpeedButton6") \
    X(btn_nfe_entradaClick, "SpeedButton7") \
    X(btn_nfse_xmlClick, "SpeedButton15")   \
    X(btn_nfse_xml_2Click, "SpeedButton16") \
    X(btn_mdfe_xmlClick, "SpeedButton13")   \
    X(btn_mdfe_eventosClick, "SpeedButton14") \
    X(btn_cte_xmlClick, "SpeedButton8")     \
    X(btn_cte_cancelClick, "SpeedButton9")  \
    X(btn_cte_cartaClick, "SpeedButton11")  \
    X(btn_cte_inutiliClick, "SpeedButton10") \
    X(btn_cte_eventosClick, "SpeedButton12")

#define VENDRILL_DECLARA_SELETOR(nome, botao) void nome();
#define VENDRILL_DECLARA_SELETORES VENDRILL_SELETORES(VENDRILL_DECLARA_SELETOR)

#define VENDRILL_DEFINE_SELETOR(nome, botao) \
    void TForm1::nome() { PreenchePasta(Formulario::ChaveDoSeletor(botao)); }
#define VENDRILL_DEFINE_SELETORES VENDRILL_SELETORES(VENDRILL_DEFINE_SELETOR)

namespace Formulario {

// The settings key of the row whose picker is `botao`; nullptr for a button no row has.
constexpr const char* ChaveDoSeletor(std::string_view botao) {
    for (const TLinhaPasta& l : LINHAS_PASTAS)
        if (botao == l.botao) return l.chave;
    return nullptr;
}

// Every folder row has one picker handler, and every handler a row of its own.
#define VENDRILL_BOTAO_DO_SELETOR(nome, botao) botao,
inline constexpr const char* BOTOES_SELETORES[] = {VENDRILL_SELETORES(VENDRILL_BOTAO_DO_SELETOR)};
#undef VENDRILL_BOTAO_DO_SELETOR
constexpr bool SeletoresCobremAsLinhas() {
    if (std::size(BOTOES_SELETORES) != LINHAS_PASTAS.size()) return false;
    for (const TLinhaPasta& l : LINHAS_PASTAS) {
        int n = 0;
        for (const char* b : BOTOES_SELETORES) n += std::string_view(b) == l.botao;
        if (n != 1) return false;
    }
    return true;
}
static_assert(SeletoresCobremAsLinhas(), "one picker handler for each folder row");

// The handlers in the order of LINHAS_PASTAS.
template <class TForm>
constexpr std::array<void (TForm::*)(), LINHAS_PASTAS.size()> CliquesDasLinhas() {
    struct TSeletor {
        const char* botao;
        void (TForm::*clique)();
    };
#define VENDRILL_SELETOR_NA_TABELA(nome, botao) TSeletor{botao, &TForm::nome},
    constexpr TSeletor seletores[] = {VENDRILL_SELETORES(VENDRILL_SELETOR_NA_TABELA)};
#undef VENDRILL_SELETOR_NA_TABELA
    std::array<void (TForm::*)(), LINHAS_PASTAS.size()> r{};
    for (size_t i = 0; i < LINHAS_PASTAS.size(); ++i)
        for (const TSeletor& s : seletores)
            if (std::string_view(s.botao) == LINHAS_PASTAS[i].botao) r[i] = s.clique;
    return r;
}

}  // namespace Formulario
