#pragma once
#include <array>
#include <cstddef>
#include <string_view>
#include "platform/Separador.h"
#include "settings/TiposDocumento.h"

// The main window's form as data, shared by the shells that draw it: its controls' names,
// captions, places and sizes (pixels at 96 DPI, relative to the parent), and the order in
// which the keyboard's Tab visits them. No toolkit here.
namespace Formulario {

// The application title: the window's caption, the message boxes' and the icon's tooltip.
inline constexpr const char* TITULO = "Vendrill";
inline constexpr int LARGURA = 1132;  // client area
inline constexpr int ALTURA = 640;

struct TRet {
    int x, y, w, h;
};

enum class TTipo { Grupo, Abas, Rotulo, Campo, Senha, Seletor, Imagem, Caixa, Indicador, Botao, Memo };

// The controls other than the folder rows. `pai` is empty for the window itself.
struct TControle {
    const char* nome;
    const char* pai;
    TTipo tipo;
    TRet ret;
    const char* texto;
};

inline constexpr const char* DICA_CHAVE = "Chave do contador (usuário) cadastrado la no painel.";
inline constexpr const char* DICA_SELETOR = "Selecione o Diretório";

// In creation order; the Tab order follows it, with the folder rows after PageControl1.
inline constexpr std::array<TControle, 16> CONTROLES{{
    {"gb_caminhos", "", TTipo::Grupo, {8, 9, 465, 337}, "Caminhos"},
    {"PageControl1", "gb_caminhos", TTipo::Abas, {11, 22, 439, 299}, ""},
    {"Label14", "", TTipo::Rotulo, {19, 352, 200, 17}, "URL do Painel PHP"},
    {"Edit1", "", TTipo::Campo, {16, 373, 447, 25}, ""},
    {"Label18", "", TTipo::Rotulo, {19, 408, 200, 17}, "Chave do Contador"},
    {"Edit2", "", TTipo::Senha, {16, 429, 447, 25}, ""},
    {"Image1", "", TTipo::Imagem, {8, 463, 179, 70}, ""},
    {"chkIniciarWindows", "", TTipo::Caixa, {201, 489, 144, 17}, "Iniciar com Windows "},
    {"ActivityIndicator1", "", TTipo::Indicador, {382, 466, 48, 48}, ""},
    {"GroupBox2", "", TTipo::Grupo, {8, 536, 465, 94}, ""},
    {"Button1", "GroupBox2", TTipo::Botao, {23, 15, 100, 65}, "Executar Sync."},
    {"Button2", "GroupBox2", TTipo::Botao, {129, 16, 100, 65}, "Apagar Log"},
    {"Button3", "GroupBox2", TTipo::Botao, {235, 16, 100, 65}, "Log.txt"},
    {"Button12", "GroupBox2", TTipo::Botao, {341, 16, 100, 65}, "Gravar Config."},
    {"GroupBox1", "", TTipo::Grupo, {484, 8, 639, 622}, "Log."},
    // Fills its group box with a margin of 5 pixels, below the caption's band.
    {"Memo1", "GroupBox1", TTipo::Memo, {5, 18, 629, 599}, ""},
}};
// The four large buttons show a picture above their caption; the pickers a folder.
inline constexpr int LADO_IMAGEM_BOTAO = 32;
inline constexpr int TOPO_IMAGEM_BOTAO = 3;
inline constexpr int LADO_IMAGEM_SELETOR = 16;

// The tabs in the order they stand.
struct TAba {
    const char* nome;
    const char* titulo;
};
inline constexpr std::array<TAba, 5> ABAS{{
    {"TabSheet1", "Config. NFCe"},
    {"TabSheet2", "Config. NFe"},
    {"TabSheet5", "Config. NFSe"},
    {"TabSheet4", "Config. MDFe"},
    {"TabSheet3", "Config. CTe"},
}};
inline constexpr size_t ABA_INICIAL = 4;  // "Config. CTe"

static_assert(ABAS.size() == QTD_ABAS_PASTAS, "a tab for each of the document kinds' tabs");

// One folder row: its settings key (also the field's name), its tab, its picker button and
// its label; the rows as the window stands them, tab by tab and top to bottom. The
// handlers follow this order.
struct TLinhaPasta {
    const char* chave;
    size_t aba;
    const char* botao;
    const char* rotulo;
};
inline constexpr std::array<TLinhaPasta, QTD_CAMPOS_PASTA> LINHAS_PASTAS = [] {
    std::array<TLinhaPasta, QTD_CAMPOS_PASTA> r{};
    size_t n = 0;
    for (size_t aba = 0; aba < QTD_ABAS_PASTAS; ++aba)
        for (int posicao = 0; n < r.size(); ++posicao) {
            bool achou = false;
            for (const TTipoDocumento& t : TIPOS_DOCUMENTO)
                for (const TPastaTipo& p : t.pastas)
                    if (p.chave && p.NaJanela() && size_t(p.janela.aba) == aba && p.janela.posicao == posicao) {
                        r[n++] = {p.chave, aba, p.janela.botao, p.janela.rotulo};
                        achou = true;
                    }
            if (!achou) break;
        }
    return r;
}();

// A row's pieces inside its tab page: label, field under it, picker right of the field.
inline constexpr int LINHA_TOPO = 12;
inline constexpr int LINHA_PASSO = 50;
inline constexpr int LINHA_ESQ = 16;
inline constexpr int CAMPO_DESCE = 18;
inline constexpr TRet ROTULO_LINHA{LINHA_ESQ, 0, 337, 17};
inline constexpr TRet CAMPO_LINHA{LINHA_ESQ, CAMPO_DESCE, 337, 25};
inline constexpr TRet SELETOR_LINHA{LINHA_ESQ + 337 + 5, CAMPO_DESCE, 32, 25};

// The row's place in its tab (0 for the first row of each tab).
constexpr int PosicaoNaAba(size_t linha) {
    int n = 0;
    for (size_t i = 0; i < linha; ++i)
        if (LINHAS_PASTAS[i].aba == LINHAS_PASTAS[linha].aba) ++n;
    return n;
}
constexpr TRet NaLinha(TRet base, size_t linha) {
    return {base.x, base.y + LINHA_TOPO + LINHA_PASSO * PosicaoNaAba(linha), base.w, base.h};
}

// The log view keeps its most recent lines: a cycle appends dozens every 30 seconds and
// the agent runs for months.
inline constexpr int LINHAS_LOG_MAX = 10000;

inline constexpr int INTERVALO_TIMER1_MS = 30000;
inline constexpr int INTERVALO_BANDEJA_MS = 1000;

inline constexpr const char* MENU_SAIR = "Sair";
inline constexpr const char* TITULO_SELETOR = "Selecione o Diretório";
inline constexpr const char* BOTAO_SELETOR = "Selecione";

// The folder the picker opens at: `pasta` (the executable's, which ends in a separator)
// without its final '/' or '\', unless that would leave no folder at all ("/", "C:\").
constexpr std::string_view SemSeparadorFinal(std::string_view pasta) {
    const bool raizDeUnidade = pasta.size() == 3 && pasta[1] == ':';
    if (pasta.size() > 1 && EhSeparadorPasta(pasta.back()) && !raizDeUnidade)
        pasta.remove_suffix(1);
    return pasta;
}

// The named control of the table above, or nullptr.
constexpr const TControle* Controle(std::string_view nome) {
    for (const TControle& c : CONTROLES)
        if (nome == c.nome) return &c;
    return nullptr;
}

// The room two captions have; the shells shrink a font until its text fits in it.
// Each tab adds its padding (5 + 5), its border (2) and its gap (1) to its caption, and the
// bar keeps 6 more.
inline constexpr int LARGURA_TITULOS_ABAS = Controle("PageControl1")->ret.w - int(ABAS.size()) * (10 + 2 + 1) - 6;
// The check box's caption stands beside its 13-pixel box and a gap.
inline constexpr int LARGURA_TEXTO_CAIXA = Controle("chkIniciarWindows")->ret.w - 13 - 5 - 2;

}  // namespace Formulario
