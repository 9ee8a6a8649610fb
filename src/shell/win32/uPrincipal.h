#pragma once
#include <windows.h>
#include <commctrl.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "scan/JanelaVarredura.h"
#include "settings/TiposDocumento.h"
#include "shell/CamposFormulario.h"
#include "shell/Formulario.h"
#include "shell/Seletores.h"
#include "shell/win32/Bandeja.h"
#include "shell/win32/IndicadorAtividade.h"
#include "shell/win32/VisaoLog.h"

class IDialogos;
class TForm1;

// Messages the window takes from the worker, the icon and the installer.
enum : UINT {
    WM_BANDEJA = WM_APP + 1,     // the icon's clicks
    WM_PASSO_INICIAL = WM_APP + 2,
    WM_LINHA_LOG = WM_APP + 3,   // lParam: a std::string* the window deletes
    WM_FIM_VARREDURA = WM_APP + 4,
    WM_MINIMIZADA = WM_APP + 5,  // the application was minimised
};

// The registered message an installer sends to end a running copy as "Sair" does.
extern const wchar_t* const MSG_ENCERRAR;
// The class name of the main window, for an installer's FindWindow.
extern const wchar_t* const CLASSE_JANELA;

// The scan worker's view of the window: the start step through SendMessage (the worker
// waits for it), lines and the end through PostMessage, in order. Outlives the window while
// a cycle still holds it; once the window is gone, lines are dropped and the end only
// releases the running flag.
class TPonteJanela : public IJanelaVarredura {
public:
    explicit TPonteJanela(HWND janela) : janela_(janela) {}
    void PassoInicial() override;
    void LinhaLog(const std::string& linha) override;
    void FimVarredura() override;
    void Solta() { janela_.store(nullptr); }

private:
    std::atomic<HWND> janela_;
};

class TForm1 : private ICamposFormulario {
public:
    // Without `dialogos` the system's own boxes and folder dialog are used.
    explicit TForm1(IDialogos* dialogos = nullptr);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND Handle = nullptr;

    // Allows a close request to close the window. Set only when the session ends.
    bool FecharPrograma = false;

    // Start-up steps: log, first log-view line, hide to the icon, local store, settings,
    // first cycle. An error stops the remaining steps and is shown; the timer still runs.
    void FormCreate();
    void HideToTrayIcon();
    void ShowFromTrayIcon();
    void execute();
    void carregaConfiguracao();
    std::string SelecionaDiretorio();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button12Click();
    void Timer1Timer();
    void TrayIcon1Click();
    void Sair1Click();
    void ApplicationEvents1Minimize();
    void SessaoTerminando();

    // The picker handlers; each fills its own row's field.
    VENDRILL_DECLARA_SELETORES

    // The cycle's hand-offs, on the window's thread.
    void PassoInicial();
    void LogMemo(const std::string& linha);
    void FimVarredura();
    std::function<void()> AposVarredura();
    IJanelaVarredura& Janela();

    // Whether a notification-area host is there; without one (or when it refuses the
    // icon), hiding minimises instead, so the window stays reachable from the task bar.
    std::function<bool()> BandejaDisponivel = [] { return true; };

    // A control by its name in the form's table (a row's label: "Label_" + key).
    HWND Controle(std::string_view nome) const;
    HWND CampoPasta(const std::string& chave) const;
    std::string Texto(HWND controle) const;
    void DefineTexto(HWND controle, const std::string& texto);
    // Shows a tab as a click on it does.
    void MostraAba(size_t aba);
    size_t AbaAtual() const;

    bool Timer1Ativo() const { return timer1Ativo_; }
    bool AnimacaoBandejaLigada() const { return animacaoLigada_; }
    int QuadroBandeja() const { return TrayIcon1.Quadro(); }
    // Shows the icon's other picture, while the icon is visible.
    void AlternaQuadroBandeja();
    std::vector<std::wstring> LinhasDoLog() const { return visaoLog_.Texto(); }
    const TVisaoLog& VisaoLog() const { return visaoLog_; }
    UINT Dpi() const { return dpi_; }
    // Where the window's controls stand for `dpi` (moves, fonts and pictures).
    void AplicaDpi(UINT dpi);

    HWND gb_caminhos = nullptr;
    HWND PageControl1 = nullptr;
    HWND Label14 = nullptr;
    HWND Edit1 = nullptr;
    HWND Label18 = nullptr;
    HWND Edit2 = nullptr;
    HWND Image1 = nullptr;
    HWND chkIniciarWindows = nullptr;
    HWND GroupBox2 = nullptr;
    HWND Button1 = nullptr;
    HWND Button2 = nullptr;
    HWND Button3 = nullptr;
    HWND Button12 = nullptr;
    HWND GroupBox1 = nullptr;
    HWND Memo1 = nullptr;
    TIndicadorAtividade ActivityIndicator1;
    TBandeja TrayIcon1;
    HMENU PopupMenu1 = nullptr;

private:
    // The settings fields, for the form's load and save.
    VENDRILL_IMPLEMENTA_CAMPOS_FORMULARIO

    struct TColocado {
        HWND hwnd;
        Formulario::TRet ret;  // at 96 DPI, relative to the parent
        Formulario::TTipo tipo;
    };
    struct TFontes {
        HFONT base = nullptr, rotulo = nullptr, campo = nullptr, abas = nullptr, caixa = nullptr;
        void Libera();
    };

    static LRESULT CALLBACK ProcJanela(HWND h, UINT m, WPARAM w, LPARAM l);
    LRESULT Mensagem(UINT m, WPARAM w, LPARAM l);
    void CriaControles();
    HWND Cria(const wchar_t* classe, const std::string& texto, DWORD estilo, DWORD estiloEx, HWND pai, int id,
              Formulario::TRet ret, Formulario::TTipo tipo);
    void Comando(int id, int codigo);
    void PreenchePasta(const char* chave);
    void CarregaImagens();
    void LiberaImagens();
    int E(int pixels) const { return MulDiv(pixels, int(dpi_), 96); }
    void MostraMenu();
    void Encerra();

    IDialogos* dialogos_ = nullptr;
    std::unique_ptr<IDialogos> dialogosProprios_;
    TPonteJanela* ponte_ = nullptr;
    std::vector<TColocado> colocados_;
    std::array<HWND, Formulario::ABAS.size()> paginas_{};
    std::array<HWND, QTD_CAMPOS_PASTA> camposPastas_{};  // in ORDEM_CHAVES_JANELA order
    std::array<HWND, QTD_CAMPOS_PASTA> seletores_{};
    TVisaoLog visaoLog_;
    TFontes fontes_;
    HWND dicas_ = nullptr;
    HICON icones_[9] = {};
    HIMAGELIST imagensBotoes_[4] = {};
    UINT dpi_ = 96;
    UINT msgTaskbarCreated_ = 0;
    UINT msgEncerrar_ = 0;
    bool timer1Ativo_ = false;
    bool animacaoLigada_ = false;
    bool jaMostrada_ = false;
};
