// The form's behaviour in the Win32 window: start-up, the icon, the scan cycle's hand-offs,
// the settings, the folder pickers and the log files.
#include "shell/win32/uPrincipal.h"
#include "shell/Atualizacoes.h"
#include "log/PastaLog.h"
#include "platform/Erro.h"
#include "platform/Interrupcao.h"
#include "platform/Sistema.h"
#include "platform/windows/Largo.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/Partida.h"
#include "shell/win32/Dialogos.h"
#include "shell/win32/Janela.h"

using namespace Formulario;

const wchar_t* const MSG_ENCERRAR = L"Vendrill.Encerrar";
const wchar_t* const CLASSE_JANELA = L"Vendrill.TForm1";

// ---------------------------------------------------------------------------------------
// Start-up, window and icon

void TForm1::FormCreate() {
    try {
        ExecutaPartida({[this](const std::string& linha) { LogMemo(linha); }, [this] { HideToTrayIcon(); },
                        [this] { carregaConfiguracao(); }, [this] { execute(); }});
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
    // notification area would keep a dead one until the pointer passed over it. The
    // cycle's waits give up meanwhile.
    PedeInterrupcao();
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

// After each cycle, on its thread: the daily look at the update channel. An update verified
// then ends the agent as "Sair" does, for the swap to take its place.
std::function<void()> TForm1::AposVarredura() {
    return [this] {
        IJanelaVarredura& j = Janela();
        if (AtualizacaoAposVarredura([&j](const std::string& l) { j.LinhaLog(l); }, ""))
            PostMessageW(Handle, msgEncerrar_, 0, 0);
    };
}

void TForm1::execute() {
    if (!IniciaVarredura(Janela(), AposVarredura())) dialogos_->Informacao(Handle, "Já está executando.");
}

void TForm1::Timer1Timer() { IniciaVarredura(Janela(), AposVarredura()); }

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

void TForm1::carregaConfiguracao() { CarregaNosCampos(*this); }

void TForm1::Button12Click() { GravaDosCampos(*this); }

std::string TForm1::TextoPasta(size_t campo) const { return Texto(camposPastas_[campo]); }
void TForm1::DefinePasta(size_t campo, const std::string& texto) { DefineTexto(camposPastas_[campo], texto); }
std::string TForm1::TextoUrl() const { return Texto(Edit1); }
void TForm1::DefineUrl(const std::string& texto) { DefineTexto(Edit1, texto); }
std::string TForm1::TextoChave() const { return Texto(Edit2); }
void TForm1::DefineChave(const std::string& texto) { DefineTexto(Edit2, texto); }
bool TForm1::IniciarWindowsMarcado() const { return SendMessageW(chkIniciarWindows, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TForm1::MarcaIniciarWindows(bool marcado) {
    SendMessageW(chkIniciarWindows, BM_SETCHECK, marcado ? BST_CHECKED : BST_UNCHECKED, 0);
}
void TForm1::Informa(const std::string& mensagem) { dialogos_->Informacao(Handle, mensagem); }

void TForm1::Foca(TFocoGravacao foco) {
    if (foco == TFocoGravacao::Url) SetFocus(Edit1);
    else if (foco == TFocoGravacao::Chave) SetFocus(Edit2);
}

std::string TForm1::SelecionaDiretorio() {
    const std::string pasta = PastaExecutavel();
    return dialogos_->SelecionaPasta(Handle, TITULO_SELETOR, BOTAO_SELETOR, std::string(SemSeparadorFinal(pasta)));
}

void TForm1::PreenchePasta(const char* chave) {
    const std::string escolhida = Aparado(SelecionaDiretorio());
    if (!escolhida.empty()) DefineTexto(CampoPasta(chave), escolhida);
}

VENDRILL_DEFINE_SELETORES

// ---------------------------------------------------------------------------------------
// Log files

void TForm1::Button2Click() {
    for (const std::string& arquivo : ApagaArquivosDeLog()) dialogos_->Informacao(Handle, "Não consegui excluir " + arquivo);
    visaoLog_.Limpa();
}

void TForm1::Button3Click() {
    if (PastaLogExiste()) dialogos_->AbrirPasta(PastaLog());
}
