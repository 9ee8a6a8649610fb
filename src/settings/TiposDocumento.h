#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The document kinds the agent uploads, as one table: a row holds everything about its kind
// (route, file-name filter, the name the reference portal shows, its folder settings and the
// window rows that edit them), and every list the code needs is derived from it. A kind's
// number is its row's index: it travels with each folder and picks the route that
// `arquivos` records.

// The window's folder tabs, in the order they stand.
enum class TAbaPastas : uint8_t { NFCe, NFe, NFSe, MDFe, CTe };
inline constexpr size_t QTD_ABAS_PASTAS = 5;

// Where the window edits a folder: its tab, its place among the tab's rows (from the top),
// its picker button and its label. A folder without a button is set by hand only.
struct TLinhaJanela {
    TAbaPastas aba = TAbaPastas::NFCe;
    int posicao = 0;
    const char* botao = nullptr;
    const char* rotulo = nullptr;
};

// A folder setting of section DATA; the key also names its window field.
struct TPastaTipo {
    const char* chave = nullptr;
    TLinhaJanela janela{};
    constexpr bool NaJanela() const { return janela.botao != nullptr; }
};

inline constexpr size_t MAX_PASTAS_POR_TIPO = 3;

struct TTipoDocumento {
    const char* rota;     // relative to the portal's URL
    const char* mascara;  // name endings separated by ";", "!" excludes; empty takes every XML file
    const char* nome;
    // The kind's place when the form loads and saves its folders: the NFS-e folders joined
    // the form after the MDF-e events, and the settings file keeps that order.
    int ordemFormulario;
    std::array<TPastaTipo, MAX_PASTAS_POR_TIPO> pastas;  // in the order the cycle passes over them
};

namespace TiposDocumentoDetalhe {
using A = TAbaPastas;
inline constexpr auto TABELA = std::to_array<TTipoDocumento>({
    {"api/docs/nfenfce/upload", "", "NF-e/NFC-e", 0,
     {{{"nfenfce_upload_xml_1", {A::NFe, 0, "SpeedButton4", "Pasta Arquivos Enviadas"}},
       {"nfenfce_upload_xml_2", {A::NFCe, 0, "SpeedButton1", "Pasta Arquivos Enviadas"}}}}},
    {"api/docs/cte/upload", "", "CT-e", 1,
     {{{"cte_upload_xml", {A::CTe, 0, "SpeedButton8", "Pasta Arquivos Enviadas"}}}}},
    {"api/docs/mdfe/upload", "", "MDF-e", 2,
     {{{"mdfe_upload_xml", {A::MDFe, 0, "SpeedButton13", "Pasta Arquivos Enviadas"}}}}},
    {"api/docs/eventos/nfenfce/upload", "-procEventoNFe.xml", "Eventos NF-e/NFC-e", 3,
     {{{"events_upload_nfenfce_xml_1", {A::NFe, 1, "SpeedButton5", "Pasta Arquivos Cancelamentos"}},
       {"events_upload_nfenfce_xml_2", {A::NFCe, 1, "SpeedButton2", "Pasta Arquivos Cancelamentos"}}}}},
    {"api/docs/eventos/cte/upload", "-procEventoCTe.xml", "Eventos CT-e", 4,
     {{{"events_upload_cte_xml_1", {A::CTe, 1, "SpeedButton9", "Pasta Arquivos Cancelamentos"}},
       {"events_upload_cte_xml_2", {A::CTe, 2, "SpeedButton11", "Pasta Arquivos Carta Correção"}},
       {"events_upload_cte_xml_3", {A::CTe, 4, "SpeedButton12", "Pasta Arquivos Eventos"}}}}},
    {"api/docs/inutilizacao/nfenfce/upload", "-procInutNFe.xml", "Inutilizacoes NF-e/NFC-e", 5,
     {{{"inutilization_upload_nfenfce_xml_1", {A::NFe, 2, "SpeedButton6", "Pasta Arquivos Inutilização"}},
       {"inutilization_upload_nfenfce_xml_2", {A::NFCe, 2, "SpeedButton3", "Pasta Arquivos Inutilização"}}}}},
    {"api/docs/inutilizacao/cte/upload", "-procInutCTe.xml", "Inutilizacoes CT-e", 6,
     {{{"inutilization_upload_cte_xml", {A::CTe, 3, "SpeedButton10", "Pasta Arquivos Inutilização"}}}}},
    {"api/docs/nfe/upload", "", "NF-e de compra", 7,
     {{{"nfe_upload_xml_1", {A::NFe, 3, "SpeedButton7", "Pasta Arquivos Compra"}}}}},
    {"api/docs/nfse/upload", "", "NFS-e", 9,
     {{{"nfse_upload_xml", {A::NFSe, 0, "SpeedButton15", "Pasta Arquivos Enviadas"}},
       {"nfse_upload_xml_2", {A::NFSe, 1, "SpeedButton16", "Pasta Arquivos Canceladas"}}}}},
    {"api/docs/eventos/mdfe/upload", "-procEventoMDFe.xml", "Eventos MDF-e", 8,
     {{{"events_upload_mdfe_xml", {A::MDFe, 1, "SpeedButton14", "Pasta Eventos (Encerra./Cancel.)"}}}}},
    {"api/docs/status/upload", "-pro-lot.xml;-sit.xml;!-ped-sit.xml", "Retornos de web service", 10,
     {{{"status_upload_xml"}}}},
});
}  // namespace TiposDocumentoDetalhe
inline constexpr const auto& TIPOS_DOCUMENTO = TiposDocumentoDetalhe::TABELA;

// ---------------------------------------------------------------------------------------
// What the code iterates, derived from the table.

namespace TiposDocumentoDetalhe {
constexpr size_t ContaPastas(bool soDaJanela) {
    size_t n = 0;
    for (const TTipoDocumento& t : TIPOS_DOCUMENTO)
        for (const TPastaTipo& p : t.pastas)
            if (p.chave && (!soDaJanela || p.NaJanela())) ++n;
    return n;
}
}  // namespace TiposDocumentoDetalhe

// The folder settings of section DATA, and those of them the window edits.
inline constexpr size_t QTD_PASTAS = TiposDocumentoDetalhe::ContaPastas(false);
inline constexpr size_t QTD_CAMPOS_PASTA = TiposDocumentoDetalhe::ContaPastas(true);

// The upload routes, indexed by document kind.
inline constexpr std::array<const char*, TIPOS_DOCUMENTO.size()> RotasUpload = [] {
    std::array<const char*, TIPOS_DOCUMENTO.size()> r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = TIPOS_DOCUMENTO[i].rota;
    return r;
}();

// The kind of a folder key; the table's size for a key it lacks.
constexpr uint8_t TipoDaChave(std::string_view chave) {
    for (size_t i = 0; i < TIPOS_DOCUMENTO.size(); ++i)
        for (const TPastaTipo& p : TIPOS_DOCUMENTO[i].pastas)
            if (p.chave && chave == p.chave) return static_cast<uint8_t>(i);
    return static_cast<uint8_t>(TIPOS_DOCUMENTO.size());
}

// The table holds together: one byte numbers every kind, every kind has a folder, the
// folders fill their slots from the first, no key or button comes twice, the form's places
// are each kind's once, and each tab's rows stand at 0, 1, 2... without a gap.
namespace TiposDocumentoDetalhe {
constexpr bool Iguais(const char* a, const char* b) { return std::string_view(a) == b; }
constexpr int Contam(auto&& condicao) {
    int n = 0;
    for (const TTipoDocumento& u : TIPOS_DOCUMENTO)
        for (const TPastaTipo& q : u.pastas)
            if (q.chave && condicao(q)) ++n;
    return n;
}
constexpr bool TabelaCoerente() {
    if (TIPOS_DOCUMENTO.size() > 255) return false;
    for (size_t i = 0; i < TIPOS_DOCUMENTO.size(); ++i) {
        const TTipoDocumento& t = TIPOS_DOCUMENTO[i];
        if (!t.pastas[0].chave) return false;
        for (size_t k = 1; k < t.pastas.size(); ++k)
            if (t.pastas[k].chave && !t.pastas[k - 1].chave) return false;
        int lugares = 0;
        for (const TTipoDocumento& u : TIPOS_DOCUMENTO) lugares += u.ordemFormulario == int(i);
        if (lugares != 1) return false;
    }
    for (const TTipoDocumento& t : TIPOS_DOCUMENTO)
        for (const TPastaTipo& p : t.pastas) {
            if (!p.chave) continue;
            if (Contam([&](const TPastaTipo& q) { return Iguais(p.chave, q.chave); }) != 1) return false;
            if (!p.NaJanela()) continue;
            const TLinhaJanela& j = p.janela;
            if (size_t(j.aba) >= QTD_ABAS_PASTAS || j.posicao < 0 || !j.rotulo) return false;
            auto naLinha = [&](int posicao) {
                return Contam([&](const TPastaTipo& q) {
                    return q.NaJanela() && q.janela.aba == j.aba && q.janela.posicao == posicao;
                });
            };
            if (naLinha(j.posicao) != 1 || (j.posicao > 0 && naLinha(j.posicao - 1) != 1)) return false;
            if (Contam([&](const TPastaTipo& q) { return q.NaJanela() && Iguais(j.botao, q.janela.botao); }) != 1)
                return false;
        }
    return true;
}
}  // namespace TiposDocumentoDetalhe
static_assert(TiposDocumentoDetalhe::TabelaCoerente(), "the document-kind table contradicts itself");
