// The Win32 main window in-process (under Wine on a virtual display with a tray host):
// controls by id, places, texts and Tab order; the settings save with its boxes; the Run
// key; the second copy; the icon's pictures; the log view; the cycle's hand-offs.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <filesystem>
#include <map>
#include "ApoioJanelaWin.h"
#include "platform/InicioSessao.h"
#include "platform/InstanciaUnica.h"
#include "platform/Interrupcao.h"
#include "platform/Sistema.h"
#include "platform/windows/Largo.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "shell/Formulario.h"
#include "shell/win32/Agente.h"
#include "shell/win32/IdsControles.h"
#include "shell/win32/uPrincipal.h"
#include "support/Ambiente.h"
#include "support/FormularioEsperado.h"
#include "support/MensagensGravacao.h"
#include "support/SistemaTeste.h"

namespace fs = std::filesystem;
using namespace Formulario;

namespace {

// Each test gets a fresh window built over the recording dialogs, so no picker or message box
// stops the run to wait for a user. The order of the members matters: they are destroyed from last
// to first, so the window goes before the dialogs whose address it was given, and before the test
// environment.
class JanelaWin32 : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    TDialogosGravados dlg;
    std::unique_ptr<TForm1> form;
    void SetUp() override { form = std::make_unique<TForm1>(&dlg); }
    void TearDown() override {
        // The wait comes first because a cycle's end handler runs on this thread: the messages
        // must still be pumped, and the window must still exist, when it arrives.
        EXPECT_TRUE(EsperaFimDaVarredura()) << "a cycle did not end";
        form.reset();
        RemoveInicioSessao();
        // A quit request belongs to the thread, not to the window, so one left by a test that
        // ended the agent would still be pending in the next test. It is drained here.
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // A missing control is reported under its name, but the test goes on with a null handle, since
    // a fatal assertion cannot be used in a function that returns a value.
    HWND C(const char* nome) {
        HWND h = form->Controle(nome);
        EXPECT_NE(h, nullptr) << nome;
        return h;
    }
    // Joins the lines into one text, each ended by a line feed, so that a message can be counted
    // over the whole view.
    std::string VisaoDoLog() const {
        std::string t;
        for (const auto& l : form->LinhasDoLog()) t += Estreito(l) + "\n";
        return t;
    }
    // True only if all the given bits are set, which matters for WS_CAPTION, itself made of two
    // bits. For the same reason, a check that styles are absent has to ask for one bit at a time,
    // or a single missing bit would satisfy it.
    bool Estilo(HWND h, LONG_PTR bits) const { return (GetWindowLongPtrW(h, GWL_STYLE) & bits) == bits; }
    // Looks without removing, so the request stays in the queue and the same test can ask again. A
    // test that needs a clean state afterwards has to remove the message itself.
    bool QuitPedido() const {
        MSG m;
        return PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    }
};

// The folder rows as the window stands them, with their tab's index.
struct TLinhaJanelaEsperada {
    size_t aba;
    std::string chave, botao, rotulo;
};
// Turns each row's tab title into the index of that tab. The order of the row table is kept, and
// the tests below rely on it for positions and for the Tab key. A row whose title equals no tab's
// title gives no entry, so both tables must spell the titles alike.
std::vector<TLinhaJanelaEsperada> LinhasEsperadas() {
    std::vector<TLinhaJanelaEsperada> r;
    for (const TPastaEsperada& p : LinhasDaJanelaEsperadas())
        for (size_t a = 0; a < ABAS_ESPERADAS.size(); ++a)
            if (std::string(ABAS_ESPERADAS[a].titulo) == p.aba) r.push_back({a, p.chave, p.botao, p.rotulo});
    return r;
}

std::string Classe(HWND h) {
    wchar_t c[64] = {};
    GetClassNameW(h, c, 64);
    return Estreito(c);
}

}  // namespace

TEST_F(JanelaWin32, ControlsInTheirPlacesWithTheirTexts) {
    HWND f = form->Handle;
    EXPECT_EQ(TextoDe(f), "Vendrill");
    RECT cli{};
    GetClientRect(f, &cli);
    // Sizes are brought back to 96 DPI before they are compared, so the expected numbers hold on a
    // display of any scale: a client area 1500 pixels wide at 144 DPI counts as 1000.
    EXPECT_EQ(MulDiv(cli.right, 96, int(form->Dpi())), LARGURA_ESPERADA);
    EXPECT_EQ(MulDiv(cli.bottom, 96, int(form->Dpi())), ALTURA_ESPERADA);
    EXPECT_TRUE(Estilo(f, WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION));
    EXPECT_FALSE(Estilo(f, WS_MAXIMIZEBOX));
    EXPECT_FALSE(Estilo(f, WS_THICKFRAME)) << "fixed size";
    EXPECT_FALSE(IsWindowVisible(f)) << "never shown by its creation";

    // Every control, found by its id under its parent.
    for (const TLugarEsperado& c : LUGARES_ESPERADOS) {
        // An empty parent name stands for the window itself. GetDlgItem looks only among direct
        // children, so finding the control also proves that it has the right parent, which a
        // search through the whole window would not show.
        HWND pai = *c.pai ? form->Controle(c.pai) : f;
        HWND h = GetDlgItem(pai, IdControle(c.nome));
        ASSERT_NE(h, nullptr) << c.nome;
        EXPECT_EQ(h, form->Controle(c.nome));
        RECT r = LugarNoPai(h, form->Dpi());
        EXPECT_EQ(r.left, c.x) << c.nome;
        EXPECT_EQ(r.top, c.y) << c.nome;
        // Some entries fix only the position; their size is not compared. In the same way, an
        // entry with a null text leaves the caption unchecked.
        if (!c.soPosicao) {
            EXPECT_EQ(r.right, c.w) << c.nome;
            EXPECT_EQ(r.bottom, c.h) << c.nome;
        }
        if (c.texto) {
            EXPECT_EQ(TextoDe(h), c.texto) << c.nome;
        }
    }
    // The log view fills its group box with a margin of 5 pixels, below an 18-pixel caption band.
    {
        HWND h = GetDlgItem(C("GroupBox1"), IdControle("Memo1"));
        ASSERT_EQ(h, form->Memo1);
        RECT r = LugarNoPai(h, form->Dpi());
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 18);
        // The group box is 639 by 622. Less 5 pixels on each side the view is 629 wide; less the
        // 18-pixel caption band and 5 pixels at the bottom it is 599 high.
        EXPECT_EQ(r.right, 639 - 10);
        EXPECT_EQ(r.bottom, 622 - 18 - 5);
    }
    EXPECT_EQ(TextoDe(C("gb_caminhos")), "Caminhos");
    EXPECT_EQ(TextoDe(C("GroupBox1")), "Log.");
    EXPECT_EQ(TextoDe(C("Label14")), "URL do Painel PHP");
    EXPECT_EQ(TextoDe(C("Label18")), "Chave do Contador");
    EXPECT_EQ(TextoDe(C("chkIniciarWindows")), "Iniciar com Windows ");
    EXPECT_EQ(Classe(C("PageControl1")), "SysTabControl32");

    // The four large buttons show a picture above the caption, 3 pixels from the top.
    for (const char* b : {"Button1", "Button2", "Button3", "Button12"}) {
        BUTTON_IMAGELIST bil{};
        ASSERT_TRUE(SendMessageW(C(b), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil))) << b;
        EXPECT_EQ(bil.uAlign, UINT(BUTTON_IMAGELIST_ALIGN_TOP)) << b;
        // The margin is compared in real pixels, so here the expected value is scaled up to the
        // window's DPI, while the picture's width below is scaled down to 96.
        EXPECT_EQ(bil.margin.top, MulDiv(TOPO_IMAGEM_BOTAO, int(form->Dpi()), 96)) << b;
        int w = 0, h = 0;
        ASSERT_TRUE(ImageList_GetIconSize(bil.himl, &w, &h)) << b;
        EXPECT_EQ(MulDiv(w, 96, int(form->Dpi())), LADO_IMAGEM_BOTAO) << b;
        // With a single picture in the list, the button uses it for all its states: normal, hot,
        // pressed and disabled.
        EXPECT_EQ(ImageList_GetImageCount(bil.himl), 1) << b;
        EXPECT_TRUE(Estilo(C(b), WS_TABSTOP)) << b;
    }

    // The key field masks and shows its hint while empty.
    EXPECT_TRUE(Estilo(form->Edit2, ES_PASSWORD));
    wchar_t dica[128] = {};
    ASSERT_TRUE(SendMessageW(form->Edit2, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(dica), 128));
    EXPECT_EQ(Estreito(dica), "Chave do contador (usuário) cadastrado la no painel.");

    // The log view: read-only, a vertical scroll bar, no wrapping, empty; no horizontal bar
    // while no line overflows.
    EXPECT_TRUE(Estilo(form->Memo1, ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOHSCROLL));
    EXPECT_FALSE(Estilo(form->Memo1, WS_HSCROLL));
    EXPECT_TRUE(form->LinhasDoLog().empty());

    // Timer, icon and its menu.
    EXPECT_TRUE(form->Timer1Ativo()) << "the timer runs from the window's creation";
    ASSERT_EQ(GetMenuItemCount(form->PopupMenu1), 1);
    EXPECT_EQ(GetMenuItemID(form->PopupMenu1, 0), UINT(IdControle("Sair1")));
    wchar_t item[32] = {};
    GetMenuStringW(form->PopupMenu1, 0, item, 32, MF_BYPOSITION);
    EXPECT_EQ(Estreito(item), "Sair");
    EXPECT_EQ(form->QuadroBandeja(), 1) << "the icon starts with its second picture";
    EXPECT_FALSE(form->TrayIcon1.Visivel());
}

TEST_F(JanelaWin32, TabsInOrderWithCTeShown) {
    HWND abas = form->PageControl1;
    ASSERT_EQ(SendMessageW(abas, TCM_GETITEMCOUNT, 0, 0), LRESULT(ABAS_ESPERADAS.size()));
    for (int i = 0; i < int(ABAS_ESPERADAS.size()); ++i) {
        wchar_t t[64] = {};
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = t;
        it.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(abas, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&it)));
        EXPECT_EQ(Estreito(t), ABAS_ESPERADAS[i].titulo);
    }
    EXPECT_EQ(form->AbaAtual(), 4u) << "\"Config. CTe\" is shown first";
    // The page shown is CTe's; the tab captions' font is bold, 13 pixels high.
    for (const TAbaEsperada& a : ABAS_ESPERADAS)
        EXPECT_EQ(IsWindowVisible(form->Controle(a.nome)) != FALSE,
                  IsWindowVisible(form->Handle) && std::string(a.titulo) == ABA_MOSTRADA_ESPERADA)
            << a.nome;
    // IsWindowVisible is true only if all the parents are visible too, and the window has not been
    // shown here, so it answers no for every page. The page's own WS_VISIBLE bit tells which one
    // is selected even then.
    EXPECT_TRUE(Estilo(form->Controle("TabSheet3"), WS_VISIBLE));
    EXPECT_FALSE(Estilo(form->Controle("TabSheet1"), WS_VISIBLE));
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(abas, WM_GETFONT, 0, 0)), sizeof lf, &lf);
    // A negative lfHeight gives the height of the characters themselves, without internal leading,
    // so the sign is turned before scaling.
    EXPECT_EQ(MulDiv(-lf.lfHeight, 96, int(form->Dpi())), 13);
    EXPECT_GE(lf.lfWeight, FW_BOLD);

    // A click on another tab shows its page alone.
    NMHDR n{abas, UINT_PTR(IdControle("PageControl1")), UINT(TCN_SELCHANGE)};
    SendMessageW(abas, TCM_SETCURSEL, 0, 0);
    SendMessageW(GetParent(abas), WM_NOTIFY, n.idFrom, reinterpret_cast<LPARAM>(&n));
    EXPECT_TRUE(Estilo(form->Controle("TabSheet1"), WS_VISIBLE));
    EXPECT_FALSE(Estilo(form->Controle("TabSheet3"), WS_VISIBLE));
}

TEST_F(JanelaWin32, FolderRowsWhereTheTableSays) {
    // Counts the rows already seen in each tab. Together with the previous row's tab and top it
    // decides which distance is checked: a tab's first row against the top of the page, a later
    // one against the row before it. The previous tab starts at an index that no tab has.
    std::map<size_t, int> linhaNaAba;
    int yAnterior = 0;
    size_t abaAnterior = ABAS_ESPERADAS.size();
    for (const TLinhaJanelaEsperada& l : LinhasEsperadas()) {
        HWND pagina = form->Controle(ABAS_ESPERADAS[l.aba].nome);
        HWND campo = GetDlgItem(pagina, IdControle(l.chave));
        HWND botao = GetDlgItem(pagina, IdControle(l.botao));
        // A row's label has no name of its own in the table: its id comes from the field's name,
        // so cte_upload_xml goes with Label_cte_upload_xml.
        HWND rotulo = GetDlgItem(pagina, IdControle(std::string("Label_") + l.chave));
        ASSERT_TRUE(campo && botao && rotulo) << l.chave;
        EXPECT_EQ(campo, form->CampoPasta(l.chave));
        EXPECT_EQ(TextoDe(rotulo), l.rotulo) << l.chave;
        RECT rc = LugarNoPai(campo, form->Dpi()), rb = LugarNoPai(botao, form->Dpi()),
             rr = LugarNoPai(rotulo, form->Dpi());
        EXPECT_EQ(rc.right, LARGURA_CAMPO_PASTA) << l.chave;
        EXPECT_EQ(rc.bottom, ALTURA_CAMPO_PASTA) << l.chave;
        EXPECT_EQ(rb.right, LARGURA_SELETOR) << l.botao;
        EXPECT_EQ(rb.bottom, ALTURA_SELETOR) << l.botao;
        EXPECT_EQ(rb.top, rc.top) << l.botao;
        EXPECT_GE(rb.left, rc.left + rc.right) << l.botao << " stands right of its field";
        EXPECT_LT(rr.top, rc.top) << "the label stands above its field";
        EXPECT_LE(rc.top - rr.top, 25);
        EXPECT_TRUE(SendMessageW(botao, BM_GETIMAGE, IMAGE_ICON, 0)) << l.botao << " shows the folder picture";
        // The count is read before it is raised, so only the first row of a tab takes this branch.
        // Later rows must start 50 to 60 pixels below the one before: after a field at 40, the
        // next has to lie between 90 and 100.
        if (linhaNaAba[l.aba]++ == 0) {
            EXPECT_GE(rr.top, 10) << l.chave;
            EXPECT_LE(rr.top, 28) << l.chave;
        } else if (abaAnterior == l.aba) {
            EXPECT_GE(rc.top - yAnterior, 50) << l.chave;
            EXPECT_LE(rc.top - yAnterior, 60) << l.chave;
        }
        // The page's client area is in real pixels while the places are at 96 DPI, so it is scaled
        // before the comparison. A row that passed the edge would be cut off by the page.
        RECT pag{};
        GetClientRect(pagina, &pag);
        EXPECT_LE(rc.top + rc.bottom, MulDiv(pag.bottom, 96, int(form->Dpi()))) << l.chave << " fits its tab";
        EXPECT_LE(rb.left + rb.right, MulDiv(pag.right, 96, int(form->Dpi()))) << l.botao << " fits its tab";
        yAnterior = rc.top;
        abaAnterior = l.aba;
    }
}

TEST_F(JanelaWin32, TabOrderInEachTab) {
    form->ShowFromTrayIcon();
    for (size_t a = 0; a < ABAS_ESPERADAS.size(); ++a) {
        // The Tab walk passes over hidden controls, so of all the folder rows only those of the
        // page shown now may turn up in it.
        form->MostraAba(a);
        std::vector<std::string> esperado{"PageControl1"};
        for (const TLinhaJanelaEsperada& l : LinhasEsperadas())
            if (l.aba == a) {
                // Within a row the field comes before its button, and the rows follow the order of
                // the table. The controls outside the tabs come after them and are the same for
                // every tab.
                esperado.push_back(l.chave);
                esperado.push_back(l.botao);
            }
        for (const char* n : {"Edit1", "Edit2", "chkIniciarWindows", "Button1", "Button2", "Button3", "Button12", "Memo1"})
            esperado.push_back(n);

        // The dialog manager's own walk of the Tab key, once round.
        std::vector<std::string> visto;
        HWND h = form->PageControl1;
        // Starts at the tab control and follows the Tab order until it comes back there. The limit
        // of 40 stops ends the walk if the order loops without passing through the tab control
        // again, and the comparison then fails instead of the test hanging.
        do {
            const int id = GetDlgCtrlID(h);
            std::string nome;
            for (const TLugarEsperado& c : LUGARES_ESPERADOS)
                if (IdControle(c.nome) == id) nome = c.nome;
            if (IdControle("Memo1") == id) nome = "Memo1";
            for (const TLinhaJanelaEsperada& l : LinhasEsperadas()) {
                if (IdControle(l.chave) == id) nome = l.chave;
                if (IdControle(l.botao) == id) nome = l.botao;
            }
            // A stop whose id is in none of the tables is kept as "?", so an unexpected control in
            // the Tab order makes the comparison fail rather than vanish from it.
            visto.push_back(nome.empty() ? "?" : nome);
            h = GetNextDlgTabItem(form->Handle, h, FALSE);
        } while (h && h != form->PageControl1 && visto.size() < 40);
        EXPECT_EQ(visto, esperado) << ABAS_ESPERADAS[a].titulo;
    }
}

TEST_F(JanelaWin32, EachPickerFillsOnlyItsOwnRow) {
    // Kept in one vector for the whole test: further down, the row under test is recognised by its
    // element's address, which works only while both loops go over the same elements.
    const std::vector<TLinhaJanelaEsperada> linhas = LinhasEsperadas();
    for (size_t alvo = 0; alvo < linhas.size(); ++alvo) {
        for (const TLinhaJanelaEsperada& l : linhas)
            form->DefineTexto(form->CampoPasta(l.chave), std::string("C:\\antes\\") + l.chave + ";D:\\b");
        // The previous round ended with two more picker requests, so the record is emptied for the
        // count of one below to mean this click alone.
        dlg.pedidos.clear();
        // The answer has spaces around it and an accented letter: the field must receive it
        // trimmed and with the accent intact. The other fields hold a text with their own key in
        // it, so a picker that wrote to the wrong row would be seen, and the row named.
        dlg.respostas = {"  C:\\Notas de Serviço\\escolhida  "};
        Clica(form->Controle(linhas[alvo].botao));
        ASSERT_EQ(dlg.pedidos.size(), 1u) << linhas[alvo].botao;
        EXPECT_EQ(dlg.pedidos[0].titulo, "Selecione o Diretório");
        EXPECT_EQ(dlg.pedidos[0].botao, "Selecione");
        std::string inicio = PastaExecutavel();
        // PastaExecutavel ends with a separator, which the picker's starting folder must not have.
        inicio.pop_back();
        EXPECT_EQ(dlg.pedidos[0].inicio, inicio) << "the executable's folder, without its final separator";
        for (const TLinhaJanelaEsperada& l : linhas) {
            const std::string esperado = &l == &linhas[alvo] ? "C:\\Notas de Serviço\\escolhida"
                                                                    : std::string("C:\\antes\\") + l.chave + ";D:\\b";
            EXPECT_EQ(form->Texto(form->CampoPasta(l.chave)), esperado) << linhas[alvo].botao << " -> " << l.chave;
        }
        // Cancelled or blank: the field, a ";" list here, stays as it was.
        form->DefineTexto(form->CampoPasta(linhas[alvo].chave), "C:\\x;C:\\y");
        // Two answers for two clicks: the empty one is a cancelled picker, the one of three blanks
        // is a choice with nothing left after trimming. Neither may replace the list in the field.
        dlg.respostas = {"", "   "};
        Clica(form->Controle(linhas[alvo].botao));
        Clica(form->Controle(linhas[alvo].botao));
        EXPECT_EQ(form->Texto(form->CampoPasta(linhas[alvo].chave)), "C:\\x;C:\\y");
    }
    EXPECT_TRUE(dlg.informacoes.empty());
    EXPECT_FALSE(fs::exists(fs::path(Largo(amb.ini)))) << "a picker writes nothing to the settings file";
}

TEST_F(JanelaWin32, LoadFillsTheFieldsByName) {
    for (const char* k : ORDEM_CHAVES_JANELA) amb.Config("DATA", k, std::string("C:\\xml\\") + k);
    amb.Config("WEBSERVICE", "Url", "http://p.exemplo");
    // The blanks around the key are dropped on loading, so the field shows "segredo".
    amb.Config("WEBSERVICE", "Key", " segredo ");
    // The key is spelled "inciarwindows" in the settings file. Loading and saving must both use
    // exactly this spelling, or the user's stored choice would no longer be found.
    amb.Config("config", "inciarwindows", "1");
    form->carregaConfiguracao();
    for (const char* k : ORDEM_CHAVES_JANELA) EXPECT_EQ(TextoDe(C(k)), std::string("C:\\xml\\") + k) << k;
    EXPECT_EQ(TextoDe(form->Edit1), "http://p.exemplo");
    EXPECT_EQ(TextoDe(form->Edit2), "segredo");
    EXPECT_EQ(SendMessageW(form->chkIniciarWindows, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(RegistroDeInicioSessao(), "") << "the load does not touch the registry";
}

TEST_F(JanelaWin32, SaveShowsTheMessageAndSetsTheFocus) {
    form->ShowFromTrayIcon();
    for (const auto& c : MensagensGravacao::CasosGravacao()) {
        dlg.informacoes.clear();
        // The focus starts on a known control, so a case that should not move it can be told
        // apart: it must still be on Button1. Clica sends the command straight to the parent and,
        // unlike a mouse click, does not itself move the focus to the button pressed.
        SetFocus(form->Button1);
        form->DefineTexto(form->CampoPasta("cte_upload_xml"), "C:\\XML\\Notas de Serviço");
        form->DefineTexto(form->Edit1, c.url);
        form->DefineTexto(form->Edit2, c.chave);
        Clica(form->Button12);
        ASSERT_EQ(dlg.informacoes.size(), 1u) << c.url;
        EXPECT_EQ(dlg.informacoes[0], c.mensagem) << c.url;
        // Saving may rewrite the URL field, so each case carries the text expected there
        // afterwards, which can differ from the one typed.
        EXPECT_EQ(TextoDe(form->Edit1), c.urlNoCampo) << c.url;
        EXPECT_EQ(TextoDe(form->Edit2), c.chave) << "the key field keeps what was typed";
        EXPECT_EQ(GetFocus(), c.foco ? C(c.foco) : form->Button1) << c.url;
        // The folder reaches the settings file in every case, whichever message the URL and the
        // key led to.
        EXPECT_EQ(LerPerfil(amb.ini, "DATA", "cte_upload_xml", ""), "C:\\XML\\Notas de Serviço");
    }
    EXPECT_TRUE(dlg.erros.empty());
}

TEST_F(JanelaWin32, SystemBoxWithTitleTextAndOneOk) {
    // The real message box, answered by a hook: the application's title, the text as given.
    TForm1 proprio;  // the system's own boxes
    // Must be in place before the click: the message box runs its own loop inside the call, so
    // without the hook the test would stay there until someone pressed OK. The click returns once
    // the box is closed, and the record can then be read at once.
    TRespondeCaixas respostas;
    proprio.DefineTexto(proprio.Edit1, "https://p.exemplo/");
    proprio.DefineTexto(proprio.Edit2, "k1");
    Clica(proprio.Button12);
    ASSERT_EQ(respostas.caixas.size(), 1u);
    EXPECT_EQ(respostas.caixas[0].titulo, "Vendrill");
    EXPECT_EQ(respostas.caixas[0].texto,
              "Configuracoes salvas. Ja valem na proxima varredura, sem precisar reiniciar o agente.");
}

TEST_F(JanelaWin32, StartWithWindowsWritesAndRemovesTheRunValue) {
    // The path is stored between quotes, so that a folder name with spaces in it is not split when
    // Windows runs the command.
    const std::string esperado = "\"" + CaminhoExecutavel() + "\"";
    // Changing the check box alone writes nothing; the click on Button12 is what carries its state
    // both to the registry and to the settings file.
    SendMessageW(form->chkIniciarWindows, BM_SETCHECK, BST_CHECKED, 0);
    Clica(form->Button12);
    EXPECT_EQ(RegistroDeInicioSessao(), esperado);
    EXPECT_EQ(LerPerfil(amb.ini, "config", "inciarwindows", ""), "1");
    SendMessageW(form->chkIniciarWindows, BM_SETCHECK, BST_UNCHECKED, 0);
    Clica(form->Button12);
    EXPECT_EQ(RegistroDeInicioSessao(), "");
    EXPECT_EQ(LerPerfil(amb.ini, "config", "inciarwindows", ""), "0");
    Clica(form->Button12);  // removing what is not there says nothing
    EXPECT_EQ(amb.LogDoDia().find("ERRO"), std::string::npos) << amb.LogDoDia();
    // One message for each of the three saves, including the last, which had no value to remove.
    ASSERT_EQ(dlg.informacoes.size(), 3u);
}

TEST_F(JanelaWin32, SecondCopyShowsTheWarningAndMakesNoWindow) {
    TInstanciaUnica primeira, segunda;
    // Two guards in the same process stand in for two copies of the agent: the first holds the
    // name, so the second must find it taken.
    ASSERT_EQ(primeira.Adquirir(), TInstanciaUnica::Estado::Unica);
    const TInstanciaUnica::Estado estado = segunda.Adquirir();
    EXPECT_EQ(estado, TInstanciaUnica::Estado::JaExiste);
    TRespondeCaixas respostas;
    // With this state the call has to come back after the warning with exit code 0, before it
    // makes a window or enters a message loop. The hook above closes the box it shows.
    EXPECT_EQ(RodaAgenteDesktop(nullptr, estado), 0);
    ASSERT_EQ(respostas.caixas.size(), 1u);
    EXPECT_EQ(respostas.caixas[0].titulo, "Vendrill");
    EXPECT_EQ(respostas.caixas[0].texto, "Já existe uma instância da aplicação em execução.");
    // The fixture's own window has this class, so finding that window, and not null, is the right
    // outcome here.
    EXPECT_EQ(FindWindowW(CLASSE_JANELA, nullptr), form->Handle) << "no second window";
    EXPECT_EQ(EmExecucao.load(), 0);
    primeira.Liberar();
    // The guard that was refused can try again: once the first lets go, the same object gets the
    // name.
    EXPECT_EQ(segunda.Adquirir(), TInstanciaUnica::Estado::Unica) << "the guard goes with its holder";
}

TEST_F(JanelaWin32, StartUpHidesLoadsAndStartsACycle) {
    // A list separated by ";" is spread over the numbered rows when loaded: the second folder goes
    // to the field nfse_upload_xml_2.
    amb.Config("DATA", "nfse_upload_xml", "C:\\a;C:\\b");
    amb.Config("WEBSERVICE", "Url", "nada");  // the cycle's URL gate stops it
    form->FormCreate();
    // Can be read without a race: the cycle cannot end before this thread runs its messages, and
    // nothing has pumped them since FormCreate.
    EXPECT_EQ(EmExecucao.load(), 1) << "the first cycle was claimed during the start-up";
    EXPECT_FALSE(IsWindowVisible(form->Handle));
    EXPECT_TRUE(form->TrayIcon1.Visivel());
    EXPECT_EQ(TextoDe(C("nfse_upload_xml_2")), "C:\\b");
    EXPECT_EQ(TextoDe(form->Edit1), "nada");
    const auto inicio = form->LinhasDoLog();
    // Fatal, because the next two checks read the first two lines by index.
    ASSERT_GE(inicio.size(), 2u);
    EXPECT_NE(Estreito(inicio[0]).find(" - Iniciando a Aplicação."), std::string::npos) << Estreito(inicio[0]);
    EXPECT_EQ(inicio[1], L"");

    ASSERT_TRUE(EsperaFimDaVarredura());
    EXPECT_TRUE(EsperaAte([&] { return form->AnimacaoBandejaLigada(); }));
    EXPECT_FALSE(IsWindowVisible(form->Handle)) << "never shown at start-up";
    // Exactly one warning shows that exactly one cycle ran during the start-up.
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada - envios suspensos."), 1);
    EXPECT_TRUE(form->Timer1Ativo());
    EXPECT_TRUE(dlg.informacoes.empty());
    EXPECT_TRUE(dlg.erros.empty());
}

// What the window showed when the cycle's first line reached the log view.
struct TNoPrimeiraLinha {
    TForm1* form = nullptr;
    // The two states start as the opposite of what the test expects, so they cannot pass by chance
    // if no line ever reaches the view.
    bool visto = false, animando = false, relogio = true;
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR dados) {
        auto* self = reinterpret_cast<TNoPrimeiraLinha*>(dados);
        // The first line's text reaches the edit control through EM_REPLACESEL. The state is taken
        // at that moment, before the text goes in, and later lines do not overwrite it.
        if (m == EM_REPLACESEL && !self->visto) {
            self->visto = true;
            self->animando = self->form->ActivityIndicator1.Animate();
            self->relogio = self->form->Timer1Ativo();
        }
        return DefSubclassProc(h, m, w, l);
    }
};

TEST_F(JanelaWin32, RunDuringACycleWarnsAndStartsNoOther) {
    TNoPrimeiraLinha primeira{form.get()};
    // Installed before the cycle starts, so its first line cannot be missed. The number 7 only has
    // to match the one given on removal, and the removal has to come while `primeira` still
    // exists, since the control keeps its address.
    SetWindowSubclass(form->Memo1, TNoPrimeiraLinha::Proc, 7, reinterpret_cast<DWORD_PTR>(&primeira));
    form->execute();
    ASSERT_EQ(EmExecucao.load(), 1);
    // The worker waits on its start step until this thread runs its messages.
    Clica(form->Button1);
    form->Timer1Timer();  // a tick during a cycle: nothing, silently
    // One message for two attempts: the click warns, the timer's tick stays silent.
    ASSERT_EQ(dlg.informacoes.size(), 1u);
    EXPECT_EQ(dlg.informacoes[0], "Já está executando.");
    ASSERT_TRUE(EsperaFimDaVarredura());
    RemoveWindowSubclass(form->Memo1, TNoPrimeiraLinha::Proc, 7);
    ASSERT_TRUE(primeira.visto);
    EXPECT_TRUE(primeira.animando) << "the indicator spins during the cycle";
    EXPECT_FALSE(primeira.relogio) << "the timer does not tick during the cycle";
    EXPECT_FALSE(form->ActivityIndicator1.Animate());
    EXPECT_TRUE(form->Timer1Ativo());
    Clica(form->Button1);  // idle again: a new cycle, no message
    EXPECT_EQ(dlg.informacoes.size(), 1u);
    ASSERT_TRUE(EsperaFimDaVarredura());
    // Two warnings for two cycles, the one begun by execute and the one begun by the last click.
    // The refused click and the tick added none.
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada"), 2);
}

TEST_F(JanelaWin32, CloseAndMinimiseHideInTheIcon) {
    form->ShowFromTrayIcon();
    ASSERT_TRUE(IsWindowVisible(form->Handle));
    EXPECT_FALSE(form->TrayIcon1.Visivel());
    SendMessageW(form->Handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(form->Handle)) << "the close hides";
    EXPECT_TRUE(form->TrayIcon1.Visivel());
    // The close is turned into a hide, so no quit request may be waiting for the message loop.
    EXPECT_FALSE(QuitPedido()) << "the agent keeps running";

    // A click on the icon shows the window; minimising hides it again and starts the pictures.
    SendMessageW(form->Handle, WM_BANDEJA, 0, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(form->Handle));
    EXPECT_FALSE(IsIconic(form->Handle));
    EXPECT_FALSE(form->TrayIcon1.Visivel());
    ShowWindow(form->Handle, SW_MINIMIZE);
    // The hiding may come only after further messages have been handled, so the test pumps them
    // until the window is gone instead of checking right after ShowWindow.
    EXPECT_TRUE(EsperaAte([&] { return !IsWindowVisible(form->Handle); }));
    EXPECT_TRUE(form->TrayIcon1.Visivel());
    EXPECT_TRUE(form->AnimacaoBandejaLigada());
}

TEST_F(JanelaWin32, IconAlternatesItsTwoPictures) {
    form->ApplicationEvents1Minimize();
    ASSERT_TRUE(form->TrayIcon1.Visivel());
    // The picture shown now is the reference: it must first change and then come back, which shows
    // an alternation and not a single switch. The icon handle is compared as well, since the index
    // could change while the same picture stayed.
    const int q = form->QuadroBandeja();
    const HICON figura = form->TrayIcon1.IconeAtual();
    EXPECT_TRUE(EsperaAte([&] { return form->QuadroBandeja() != q; }, 5000)) << "the pictures alternate";
    EXPECT_NE(form->TrayIcon1.IconeAtual(), figura) << "two different pictures";
    EXPECT_TRUE(EsperaAte([&] { return form->QuadroBandeja() == q; }, 5000));
    // While the icon is hidden (window shown) the pictures do not change.
    form->ShowFromTrayIcon();
    // Called directly, as waiting for a timer could not tell a picture that is held back from one
    // that is merely late.
    form->AlternaQuadroBandeja();
    EXPECT_EQ(form->QuadroBandeja(), q);
    // The task bar restarted: the icon comes back if it was shown.
    form->HideToTrayIcon();
    // The shell broadcasts this registered message when it creates the task bar, and the icons
    // added before are gone by then. Registering the same text gives the same number in every
    // program, so the test can send what the shell would.
    SendMessageW(form->Handle, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(form->TrayIcon1.Visivel());
}

TEST_F(JanelaWin32, WithoutANotificationAreaTheWindowStaysMinimisedInTheTaskBar) {
    // Replaces the window's check for a notification area, so this case can be tested on a display
    // that does have one.
    form->BandejaDisponivel = [] { return false; };
    form->HideToTrayIcon();
    EXPECT_TRUE(IsWindowVisible(form->Handle)) << "without an icon host a hidden window could not come back";
    EXPECT_TRUE(IsIconic(form->Handle));
    EXPECT_FALSE(form->TrayIcon1.Visivel());
    form->ApplicationEvents1Minimize();
    // The condition never holds, so this only runs the messages for 100 ms. Whatever the
    // minimising left in the queue is handled before the checks, which could otherwise pass too
    // early.
    EsperaAte([] { return false; }, 100);
    EXPECT_TRUE(IsWindowVisible(form->Handle));
    EXPECT_FALSE(form->AnimacaoBandejaLigada());
}

// Whether the notification area holds an icon of `dono` with the agent's id: changing the
// tooltip of an icon it does not hold fails.
bool IconeNaAreaDeNotificacao(HWND dono) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = dono;
    d.uID = 1;
    // Only the tooltip is marked as valid, so asking changes neither the icon's picture nor its
    // callback message.
    d.uFlags = NIF_TIP;
    lstrcpynW(d.szTip, L"Vendrill", int(std::size(d.szTip)));
    return Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE;
}

TEST_F(JanelaWin32, QuitAndTheInstallersRequestEndTheLoopAndRemoveTheIcon) {
    EXPECT_FALSE(QuitPedido());
    ASSERT_TRUE(form->TrayIcon1.Mostra()) << "the tests run with a notification-area host";
    // Checked before quitting, because the later absence of the icon means something only if it
    // was there first.
    ASSERT_TRUE(IconeNaAreaDeNotificacao(form->Handle));
    SendMessageW(form->Handle, WM_COMMAND, MAKEWPARAM(IdControle("Sair1"), 0), 0);
    EXPECT_TRUE(QuitPedido()) << "\"Sair\" ends the message loop";
    EXPECT_TRUE(InterrupcaoPedida()) << "\"Sair\" has a cycle's waits give up";
    // The request is kept outside the window and would otherwise still stand during the rest of
    // the test.
    LimpaInterrupcao();
    EXPECT_FALSE(IconeNaAreaDeNotificacao(form->Handle)) << "\"Sair\" leaves no dead icon behind";
    MSG m;
    // Removes the quit left by "Sair", so that the next one found can come only from the
    // installer's message.
    while (PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    ASSERT_TRUE(form->TrayIcon1.Mostra());
    ASSERT_TRUE(IconeNaAreaDeNotificacao(form->Handle));
    // The message is known by its registered text, which gives the same number in the installer's
    // process and in the agent's.
    SendMessageW(form->Handle, RegisterWindowMessageW(MSG_ENCERRAR), 0, 0);
    EXPECT_TRUE(QuitPedido()) << "the installer's request ends it as \"Sair\" does";
    EXPECT_FALSE(IconeNaAreaDeNotificacao(form->Handle)) << "nor does the installer's request";
}

TEST_F(JanelaWin32, SessionEndIsNotHeldUp) {
    EXPECT_EQ(SendMessageW(form->Handle, WM_QUERYENDSESSION, 0, 0), TRUE);
    // The answer to the session's end also sets this flag, and the flag changes what WM_CLOSE
    // does: the window quits instead of hiding in the icon.
    EXPECT_TRUE(form->FecharPrograma);
    SendMessageW(form->Handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(QuitPedido()) << "once the session ends, the close goes through";
}

TEST_F(JanelaWin32, DeleteLogDeletesTheFilesAndKeepsTheSubfolders) {
    const fs::path pasta = fs::path(Largo(PastaExecutavel())) / L"LOG";
    fs::create_directories(pasta / L"sub");
    // Covers a dated log, a file with another extension, the file that will be held open, and one
    // in a sub-folder, so the deletion is seen to depend on the place and not on the name.
    for (const wchar_t* n : {L"20240101.txt", L"outro.dat", L"preso.txt", L"sub\\fica.txt"})
        GravarArquivo(Estreito((pasta / n).wstring()), "x");
    // A file another program holds open without delete sharing cannot go.
    HANDLE preso = CreateFileW((pasta / L"preso.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(preso, INVALID_HANDLE_VALUE);
    // Gives the view a line, so that finding it empty at the end shows that the click cleared it.
    form->LogMemo("linha");
    Clica(form->Button2);
    // Held open until after the click, so that deleting it fails while the button's handler runs.
    // One such file gives one message and does not keep the others from being deleted.
    CloseHandle(preso);
    ASSERT_EQ(dlg.informacoes.size(), 1u);
    EXPECT_EQ(dlg.informacoes[0], "Não consegui excluir " + PastaExecutavel() + "LOG\\preso.txt");
    EXPECT_FALSE(fs::exists(pasta / L"20240101.txt"));
    EXPECT_FALSE(fs::exists(pasta / L"outro.dat"));
    EXPECT_TRUE(fs::exists(pasta / L"sub" / L"fica.txt")) << "sub-folders stay";
    EXPECT_TRUE(form->LinhasDoLog().empty());
}

TEST_F(JanelaWin32, LogTxtOpensTheLogFolder) {
    const fs::path pasta = fs::path(Largo(PastaExecutavel())) / L"LOG";
    // The first click comes before the folder exists and must neither open nor create anything;
    // the second is the same click with the folder in place.
    Clica(form->Button3);
    EXPECT_TRUE(dlg.pastasAbertas.empty()) << "a missing folder shows nothing";
    fs::create_directories(pasta);
    Clica(form->Button3);
    ASSERT_EQ(dlg.pastasAbertas.size(), 1u);
    EXPECT_EQ(dlg.pastasAbertas[0], PastaExecutavel() + "LOG\\");
}

TEST_F(JanelaWin32, LogViewKeepsTheLastTenThousandLines) {
    for (int i = 0; i < LINHAS_LOG_MAX + 50; ++i) form->LogMemo("linha " + std::to_string(i));
    const auto linhas = form->LinhasDoLog();
    ASSERT_EQ(linhas.size(), size_t(LINHAS_LOG_MAX));
    EXPECT_EQ(linhas.front(), L"linha 50");
    EXPECT_EQ(linhas.back(), L"linha " + std::to_wstring(LINHAS_LOG_MAX + 49));
}

TEST_F(JanelaWin32, LogViewFollowsTheEndUnlessTheUserScrollsUp) {
    form->ShowFromTrayIcon();
    const TVisaoLog& v = form->VisaoLog();
    // Far more lines than the view can show at once, so that being at the end is a real scroll
    // position and there is room to scroll up.
    for (int i = 0; i < 200; ++i) form->LogMemo("linha " + std::to_string(i));
    EXPECT_TRUE(v.NoFim());
    // A line much wider than the view: the view still ends at the last line, and the
    // next lines keep it there.
    form->LogMemo(std::string(2000, 'x'));
    EXPECT_TRUE(v.NoFim());
    form->LogMemo("depois da larga");
    EXPECT_TRUE(v.NoFim());
    // Putting the caret after a 2000-character line could pull the view to the right, and the
    // shorter lines would then be out of sight.
    EXPECT_EQ(GetScrollPos(form->Memo1, SB_HORZ), 0) << "the view stays at the lines' start";

    // The user scrolls up to read: new lines do not move the view.
    SendMessageW(form->Memo1, EM_LINESCROLL, 0, -50);
    // Taken after the scroll, as the reference for the lines that follow. The check after it is
    // fatal: if the view were still at the end, following new lines would be right and the rest
    // would prove nothing.
    const int primeira = v.PrimeiraVisivel();
    ASSERT_FALSE(v.NoFim());
    for (int i = 0; i < 20; ++i) form->LogMemo("mais " + std::to_string(i));
    EXPECT_EQ(v.PrimeiraVisivel(), primeira);
    EXPECT_FALSE(v.NoFim());
    // Back at the end, it follows again.
    SendMessageW(form->Memo1, EM_LINESCROLL, 0, 1000);
    // The edit control stops at its last line, so asking for 1000 lines down, with 222 held, lands
    // at the end. The next line added must then be followed again.
    form->LogMemo("fim");
    EXPECT_TRUE(v.NoFim());
}

TEST_F(JanelaWin32, LogViewHasAHorizontalBarOnlyWhenALineOverflows) {
    form->ShowFromTrayIcon();
    const TVisaoLog& v = form->VisaoLog();
    // Reads the style anew on each call, because the bar is put on and taken off while the window
    // runs.
    auto barra = [&] { return Estilo(form->Memo1, WS_HSCROLL); };
    const std::string larga(2000, 'x');

    form->LogMemo("curta");
    EXPECT_FALSE(barra()) << "a short line fits";
    EXPECT_TRUE(Estilo(form->Memo1, WS_VSCROLL)) << "the vertical bar stays";

    form->LogMemo(larga);
    EXPECT_TRUE(barra()) << "a line wider than the view";
    EXPECT_TRUE(v.NoFim()) << "the bar does not hide the last line";
    // Sent as the bar itself would send it when clicked, to show that the view really moves and
    // the bar is not just drawn. The scroll to the left edge then undoes it.
    SendMessageW(form->Memo1, WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
    EXPECT_GT(GetScrollPos(form->Memo1, SB_HORZ), 0) << "the bar scrolls the view";
    SendMessageW(form->Memo1, WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);

    // A break inside a handed line makes two lines, each measured on its own.
    Clica(form->Button2);
    EXPECT_FALSE(barra()) << "\"Apagar Log\" empties the view";
    // Both halves are short, so no bar may appear; in the next call the second half alone is too
    // wide, and that is enough to bring it.
    form->LogMemo("curta\ncurta");
    EXPECT_FALSE(barra());
    form->LogMemo("curta\n" + larga);
    EXPECT_TRUE(barra());
}

// The same view over a control like the window's, keeping three lines: a wide line that
// leaves the kept lines takes the bar with it.
TEST_F(JanelaWin32, HorizontalBarGoesWithTheWideLineThatLeavesTheView) {
    // Takes the window's own view as the model for its style, but starts with the horizontal bar
    // on, so the check after Associa shows that the view removes a bar that no line needs.
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", GetWindowLongPtrW(form->Memo1, GWL_STYLE) | WS_HSCROLL,
                                0, 0, 300, 120, form->GroupBox1, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    // The same font as in the window, so that widths are measured as they are there; 500
    // characters are far wider than the 300-pixel control.
    SendMessageW(edit, WM_SETFONT, SendMessageW(form->Memo1, WM_GETFONT, 0, 0), FALSE);
    TVisaoLog v;
    v.Associa(edit, 3);
    EXPECT_FALSE(v.BarraHorizontal());
    v.Acrescenta(std::wstring(500, L'x'));
    EXPECT_TRUE(v.BarraHorizontal());
    v.Acrescenta(L"um");
    v.Acrescenta(L"dois");
    EXPECT_TRUE(v.BarraHorizontal()) << "the wide line is still kept";
    // The fourth line for a limit of three: the wide one, being the oldest, leaves. The bar must
    // then depend on the lines still kept, not on the widest one ever added.
    v.Acrescenta(L"tr\u00eas");
    EXPECT_EQ(v.Texto(), (std::vector<std::wstring>{L"um", L"dois", L"tr\u00eas"}));
    EXPECT_FALSE(v.BarraHorizontal()) << "no kept line overflows";
    // One call that adds two lines. With the limit of three, the last one of the earlier text
    // stays beside them, and the wide second half brings the bar back.
    v.Acrescenta(L"quatro\n" + std::wstring(500, L'y'));
    EXPECT_TRUE(v.BarraHorizontal());
    DestroyWindow(edit);
}
