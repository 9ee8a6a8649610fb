#include "shell/win32/Agente.h"
#include <objbase.h>
#include <windows.h>
#include "log/Log.h"
#include "platform/windows/Largo.h"
#include "settings/Configuracao.h"
#include "scan/Vigilancia.h"
#include "settings/Instalacao.h"
#include "shell/Atualizacoes.h"
#include "shell/SemJanela.h"
#include "shell/win32/Dialogos.h"
#include "shell/win32/uPrincipal.h"

const char* const ARG_CONFIGURACAO_INSTALACAO = "--configurar-instalacao";
const wchar_t* const AMBIENTE_URL = L"VENDRILL_INSTALACAO_URL";
const wchar_t* const AMBIENTE_CHAVE = L"VENDRILL_INSTALACAO_CHAVE";
const wchar_t* const AMBIENTE_CANAL = L"VENDRILL_INSTALACAO_ATUALIZACAO";

int RodaAgenteDesktop(IDialogos* dialogos, TInstanciaUnica::Estado guarda) {
    TDialogosWin proprios;
    if (!dialogos) dialogos = &proprios;
    if (guarda == TInstanciaUnica::Estado::JaExiste) {
        dialogos->Informacao(nullptr, MSG_OUTRA_INSTANCIA);
        return 0;
    }
    // Never destroyed: a cycle may still be running when the loop ends, and the process
    // then ends without tearing the window down under it.
    auto* form = new TForm1(dialogos == &proprios ? nullptr : dialogos);
    form->FormCreate();
    ConfirmaAtualizacao([form](const std::string& l) { form->LogMemo(l); });
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // The dialog manager moves the focus with Tab and the arrows, as in a form.
        if (IsDialogMessageW(form->Handle, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return int(msg.wParam);
}

void ExecutaDesktop() {
    TInstanciaUnica guarda;
    const TInstanciaUnica::Estado estado = guarda.Adquirir();
    // The folder picker is a COM object of the window's thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // A long-running agent learns of changes instead of walking every folder every cycle.
    if (estado != TInstanciaUnica::Estado::JaExiste) AtivaVigilancia();

    RodaAgenteDesktop(nullptr, estado);

    // "Sair", the installer's request or the end of the session: end now. A worker waiting
    // on its start step or in the middle of an upload ends with the process, which is
    // also what releases the guard.
    guarda.Liberar();
    TerminateProcess(GetCurrentProcess(), 0);
    ExitProcess(0);  // not reached
}

namespace {

std::string Ambiente(const wchar_t* nome) {
    DWORD n = GetEnvironmentVariableW(nome, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(nome, v.data(), n);
    v.resize(n);
    return Estreito(v);
}

}  // namespace

int ExecutaConfiguracaoInstalacao() {
    const std::string url = Ambiente(AMBIENTE_URL);
    const std::string chave = Ambiente(AMBIENTE_CHAVE);
    const std::string canal = Ambiente(AMBIENTE_CANAL);
    SetEnvironmentVariableW(AMBIENTE_CHAVE, nullptr);
    try {
        switch (GravaDadosInstalacao(ArquivoConfiguracao(), url, chave, canal)) {
            case TResultadoInstalacao::Gravado: return 0;
            case TResultadoInstalacao::UrlRecusada: return 2;
            case TResultadoInstalacao::ChaveRecusada: return 3;
            case TResultadoInstalacao::ChaveLonga: return 4;
            case TResultadoInstalacao::CanalRecusado: return 5;
        }
    } catch (const std::exception& e) {
        // No console to tell: the installer sees the exit code, the log keeps the reason.
        TLog::GetInstance()->ERRO("TForm1.ConfiguracaoInstalacao", e.what());
    }
    return 1;
}
