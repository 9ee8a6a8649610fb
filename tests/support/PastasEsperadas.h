#pragma once
// The folder settings as the agent must treat them, written out independently of the
// product's table, one row per folder key in the order the cycle passes over them: the
// scan tests, the table's own test and both windows' tests read the same rows.
#include <string>
#include <vector>

// Name endings that tell the kinds' filters apart, and endings no filtered kind takes. The
// ending in capitals has a stem of its own: on Windows "x-SIT.xml" and "x-sit.xml" are one file.
inline const std::vector<std::string> FINS_DE_NOME = {
    "-nfe.xml",         "-procEventoNFe.xml", "-procEventoCTe.xml", "-procInutNFe.xml", "-procInutCTe.xml",
    "-procEventoMDFe.xml", "-pro-lot.xml",    "-sit.xml",           "-2-SIT.xml",       "-ped-sit.xml"};

struct TPastaEsperada {
    const char* chave;
    int tipo;
    const char* rota;
    std::vector<std::string> aceitos;  // the endings of FINS_DE_NOME the kind takes; empty: all
    // The window row; no tab for a key set by hand.
    const char* aba = nullptr;
    int linhaNaAba = 0;  // from the top, from 0
    const char* rotulo = nullptr;
    const char* botao = nullptr;
};

inline const std::vector<TPastaEsperada> PASTAS_ESPERADAS = {
    {"nfenfce_upload_xml_1", 0, "api/docs/nfenfce/upload", {}, "Config. NFe", 0, "Pasta Arquivos Enviadas", "SpeedButton4"},
    {"nfenfce_upload_xml_2", 0, "api/docs/nfenfce/upload", {}, "Config. NFCe", 0, "Pasta Arquivos Enviadas", "SpeedButton1"},
    {"cte_upload_xml", 1, "api/docs/cte/upload", {}, "Config. CTe", 0, "Pasta Arquivos Enviadas", "SpeedButton8"},
    {"mdfe_upload_xml", 2, "api/docs/mdfe/upload", {}, "Config. MDFe", 0, "Pasta Arquivos Enviadas", "SpeedButton13"},
    {"events_upload_nfenfce_xml_1", 3, "api/docs/eventos/nfenfce/upload", {"-procEventoNFe.xml"},
     "Config. NFe", 1, "Pasta Arquivos Cancelamentos", "SpeedButton5"},
    {"events_upload_nfenfce_xml_2", 3, "api/docs/eventos/nfenfce/upload", {"-procEventoNFe.xml"},
     "Config. NFCe", 1, "Pasta Arquivos Cancelamentos", "SpeedButton2"},
    {"events_upload_cte_xml_1", 4, "api/docs/eventos/cte/upload", {"-procEventoCTe.xml"},
     "Config. CTe", 1, "Pasta Arquivos Cancelamentos", "SpeedButton9"},
    {"events_upload_cte_xml_2", 4, "api/docs/eventos/cte/upload", {"-procEventoCTe.xml"},
     "Config. CTe", 2, "Pasta Arquivos Carta Correção", "SpeedButton11"},
    {"events_upload_cte_xml_3", 4, "api/docs/eventos/cte/upload", {"-procEventoCTe.xml"},
     "Config. CTe", 4, "Pasta Arquivos Eventos", "SpeedButton12"},
    {"inutilization_upload_nfenfce_xml_1", 5, "api/docs/inutilizacao/nfenfce/upload", {"-procInutNFe.xml"},
     "Config. NFe", 2, "Pasta Arquivos Inutilização", "SpeedButton6"},
    {"inutilization_upload_nfenfce_xml_2", 5, "api/docs/inutilizacao/nfenfce/upload", {"-procInutNFe.xml"},
     "Config. NFCe", 2, "Pasta Arquivos Inutilização", "SpeedButton3"},
    {"inutilization_upload_cte_xml", 6, "api/docs/inutilizacao/cte/upload", {"-procInutCTe.xml"},
     "Config. CTe", 3, "Pasta Arquivos Inutilização", "SpeedButton10"},
    {"nfe_upload_xml_1", 7, "api/docs/nfe/upload", {}, "Config. NFe", 3, "Pasta Arquivos Compra", "SpeedButton7"},
    {"nfse_upload_xml", 8, "api/docs/nfse/upload", {}, "Config. NFSe", 0, "Pasta Arquivos Enviadas", "SpeedButton15"},
    {"nfse_upload_xml_2", 8, "api/docs/nfse/upload", {}, "Config. NFSe", 1, "Pasta Arquivos Canceladas", "SpeedButton16"},
    {"events_upload_mdfe_xml", 9, "api/docs/eventos/mdfe/upload", {"-procEventoMDFe.xml"},
     "Config. MDFe", 1, "Pasta Eventos (Encerra./Cancel.)", "SpeedButton14"},
    {"status_upload_xml", 10, "api/docs/status/upload", {"-pro-lot.xml", "-sit.xml", "-2-SIT.xml"}},
};

// The folder tabs in the order they stand: their names and captions.
struct TAbaEsperada {
    const char* nome;
    const char* titulo;
};
inline const std::vector<TAbaEsperada> ABAS_ESPERADAS = {
    {"TabSheet1", "Config. NFCe"}, {"TabSheet2", "Config. NFe"}, {"TabSheet5", "Config. NFSe"},
    {"TabSheet4", "Config. MDFe"}, {"TabSheet3", "Config. CTe"},
};
inline constexpr const char* ABA_MOSTRADA_ESPERADA = "Config. CTe";

// The rows the window shows, tab by tab and top to bottom: the order of their handlers and
// of the keyboard's Tab.
inline std::vector<TPastaEsperada> LinhasDaJanelaEsperadas() {
    std::vector<TPastaEsperada> r;
    for (const TAbaEsperada& aba : ABAS_ESPERADAS)
        for (int linha = 0;; ++linha) {
            const size_t antes = r.size();
            for (const TPastaEsperada& p : PASTAS_ESPERADAS)
                if (p.aba && std::string(aba.titulo) == p.aba && p.linhaNaAba == linha) r.push_back(p);
            if (r.size() == antes) break;
        }
    return r;
}
