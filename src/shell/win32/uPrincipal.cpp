// The form's behaviour in the Win32 window: start-up, the icon, the scan cycle's hand-offs,
// the settings, the folder pickers and the log files.
#include "shell/win32/uPrincipal.h"
#include <filesystem>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "platform/Separador.h"
#include "platform/Sistema.h"
#include "platform/windows/Largo.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/win32/Dialogos.h"
#include "shell/win32/Janela.h"

namespace fs = std::filesystem;
using namespace Formulario;

const wchar_t* const MSG_ENCERRAR = L"Vendrill.Encerrar";
const wchar_t* const CLASSE_JANELA = L"Vendrill.TForm1";

namespace {

// The folder of the log files, without creating it: a missing folder means nothing to
// delete or show.
std::string PastaLog() {
    std::string p = PastaExecutavel();
    if (p.empty() || !EhSeparadorPasta(p.back())) p += '\\';
    return p + "LOG\\";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Start-up, window and icon

void TForm1::FormCreate() {
    try {
        TLog::GetInstance()->INFO("TForm1.FormCreate", "INICIANDO APLICAÇÃO");
        LogMemo(Carimbo() + " - Iniciando a Aplicação.");
        LogMemo("");
        HideToTrayIcon();
        LerBancoLocal();
        carregaConfiguracao();
        execute();
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
    // A main window that is minimised when the message loop starts minimises the
    // application once more, which switches the icon's animation on.
    PostMessageW(Handle, WM_MINIMIZADA, 0, 0);
}

void TForm1::HideToTrayIcon() {
    if (!BandejaDisponivel() || !TrayIcon1.Mostra()) {
        // Without an icon a hidden window could not come back: it waits in the task bar.
        if (!IsIconic(Handle)) ShowWindow(Handle, SW_SHOWMINNOACTIVE);
        return;
    }
    ShowWindow(Handle, SW_HIDE);
}

void TForm1::ApplicationEvents1Minimize() {
    // Without an icon, minimised in the task bar is the only way back.
    if (!BandejaDisponivel() || !TrayIcon1.Mostra()) return;
    HideToTrayIcon();
    if (!animacaoLigada_) {
        animacaoLigada_ = true;
        SetTimer(Handle, ID_TIMER_BANDEJA, INTERVALO_BANDEJA_MS, nullptr);
    }
}

void TForm1::ShowFromTrayIcon() {
    TrayIcon1.Esconde();
    if (!jaMostrada_) {
        jaMostrada_ = true;
        // Centred on the screen the first time.
        RECT janela{}, area{};
        GetWindowRect(Handle, &janela);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromWindow(Handle, MONITOR_DEFAULTTOPRIMARY), &mi);
        area = mi.rcWork;
        const int w = janela.right - janela.left, h = janela.bottom - janela.top;
        SetWindowPos(Handle, nullptr, area.left + (area.right - area.left - w) / 2,
                     area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Handle, IsIconic(Handle) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(Handle);
}

void TForm1::TrayIcon1Click() { ShowFromTrayIcon(); }

void TForm1::AlternaQuadroBandeja() { TrayIcon1.Alterna(); }

void TForm1::Sair1Click() { Encerra(); }

void TForm1::Encerra() {
    // Ends the message loop without a close request; the entry point ends the process
    // at once, without waiting for a cycle that is running. The icon goes first: the
    // notification area would keep a dead one until the pointer passed over it.
    TrayIcon1.Esconde();
    PostQuitMessage(0);
}

void TForm1::SessaoTerminando() {
    // Refusing the close at the end of the session would hold up the user's log-off.
    FecharPrograma = true;
}

void TForm1::ErroGeral(const std::exception& e) { dialogos_->Erro(Handle, TextoDoErro(e)); }

// ---------------------------------------------------------------------------------------
// Scan cycle

void TForm1::execute() {
    if (!IniciaVarredura(Janela())) dialogos_->Informacao(Handle, "Já está executando.");
}

void TForm1::Timer1Timer() { IniciaVarredura(Janela()); }

void TForm1::Button1Click() { execute(); }

void TForm1::PassoInicial() {
    ActivityIndicator1.setAnimate(true);
    KillTimer(Handle, ID_TIMER1);
    timer1Ativo_ = false;
}

void TForm1::LogMemo(const std::string& linha) { visaoLog_.Acrescenta(Largo(linha)); }

void TForm1::FimVarredura() {
    LiberaVarredura();
    ActivityIndicator1.setAnimate(false);
    // The next tick comes 30 seconds after this cycle's end.
    SetTimer(Handle, ID_TIMER1, INTERVALO_TIMER1_MS, nullptr);
    timer1Ativo_ = true;
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::carregaConfiguracao() {
    TCamposConfiguracao c;
    auto mostraPastas = [&] {
        for (size_t i = 0; i < c.pastas.size(); ++i) DefineTexto(camposPastas_[i], c.pastas[i]);
    };
    try {
        CarregaConfiguracao(ArquivoConfiguracao(), c);
    } catch (...) {
        mostraPastas();
        throw;
    }
    mostraPastas();
    DefineTexto(Edit1, c.url);
    DefineTexto(Edit2, c.chave);
    SendMessageW(chkIniciarWindows, BM_SETCHECK, c.iniciarWindows ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TForm1::Button12Click() {
    try {
        TCamposConfiguracao c;
        for (size_t i = 0; i < c.pastas.size(); ++i) c.pastas[i] = Texto(camposPastas_[i]);
        c.url = Texto(Edit1);
        c.chave = Texto(Edit2);
        c.iniciarWindows = SendMessageW(chkIniciarWindows, BM_GETCHECK, 0, 0) == BST_CHECKED;

        TResultadoGravacao r = GravaConfiguracao(ArquivoConfiguracao(), c);
        if (r.urlAceita) DefineTexto(Edit1, r.url);
        dialogos_->Informacao(Handle, r.mensagem);
        if (r.foco == TFocoGravacao::Url) SetFocus(Edit1);
        else if (r.foco == TFocoGravacao::Chave) SetFocus(Edit2);
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
}

std::string TForm1::SelecionaDiretorio() {
    const std::string pasta = PastaExecutavel();
    return dialogos_->SelecionaPasta(Handle, TITULO_SELETOR, BOTAO_SELETOR, std::string(SemSeparadorFinal(pasta)));
}

void TForm1::PreenchePasta(const char* chave) {
    const std::string escolhida = Aparado(SelecionaDiretorio());
    if (!escolhida.empty()) DefineTexto(CampoPasta(chave), escolhida);
}

void TForm1::btn_nfce_xmlClick() { PreenchePasta("nfenfce_upload_xml_2"); }
void TForm1::btn_nfce_cancelClick() { PreenchePasta("events_upload_nfenfce_xml_2"); }
void TForm1::btn_nfce_inutiliClick() { PreenchePasta("inutilization_upload_nfenfce_xml_2"); }
void TForm1::btn_nfe_xmlClick() { PreenchePasta("nfenfce_upload_xml_1"); }
void TForm1::btn_nfe_cancelClick() { PreenchePasta("events_upload_nfenfce_xml_1"); }
void TForm1::btn_nfe_inutiliClick() { PreenchePasta("inutilization_upload_nfenfce_xml_1"); }
void TForm1::btn_nfe_entradaClick() { PreenchePasta("nfe_upload_xml_1"); }
void TForm1::btn_nfse_xmlClick() { PreenchePasta("nfse_upload_xml"); }
void TForm1::btn_nfse_xml_2Click() { PreenchePasta("nfse_upload_xml_2"); }
void TForm1::btn_mdfe_xmlClick() { PreenchePasta("mdfe_upload_xml"); }
void TForm1::btn_mdfe_eventosClick() { PreenchePasta("events_upload_mdfe_xml"); }
void TForm1::btn_cte_xmlClick() { PreenchePasta("cte_upload_xml"); }
void TForm1::btn_cte_cancelClick() { PreenchePasta("events_upload_cte_xml_1"); }
void TForm1::btn_cte_cartaClick() { PreenchePasta("events_upload_cte_xml_2"); }
void TForm1::btn_cte_inutiliClick() { PreenchePasta("inutilization_upload_cte_xml"); }
void TForm1::btn_cte_eventosClick() { PreenchePasta("events_upload_cte_xml_3"); }

// ---------------------------------------------------------------------------------------
// Log files

void TForm1::Button2Click() {
    const std::string pasta = PastaLog();
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(Largo(pasta)), ec), fim; !ec && it != fim; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) continue;
        fs::remove(it->path(), e2);
        if (e2) dialogos_->Informacao(Handle, "Não consegui excluir " + pasta + Estreito(it->path().filename().wstring()));
    }
    visaoLog_.Limpa();
}

void TForm1::Button3Click() {
    const std::string pasta = PastaLog();
    std::error_code ec;
    if (fs::is_directory(fs::path(Largo(pasta)), ec)) dialogos_->AbrirPasta(pasta);
}
