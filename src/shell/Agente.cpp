#include "shell/Agente.h"
#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "scan/Vigilancia.h"
#include "shell/Dialogos.h"
#include "shell/Estilo.h"
#include "shell/SemJanela.h"
#include "shell/Traducao.h"
#include "shell/uPrincipal.h"

TModo ModoDosArgumentos(int argc, char** argv) {
    if (argc <= 1) return TModo::Desktop;
    if (argc > 2) return TModo::Invalido;
    const char* a = argv[1];
    if (!std::strcmp(a, "--headless")) return TModo::SemJanela;
    if (!std::strcmp(a, "--once")) return TModo::UmaVez;
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) return TModo::Ajuda;
    if (!std::strcmp(a, "--proteger-chave")) return TModo::ProtegerChave;
    return TModo::Invalido;
}

std::string TextoAjuda() {
    return "Uso: vendrill [opção]\n"
           "\n"
           "Envia ao painel do contador os XML fiscais das pastas configuradas e as situações\n"
           "dos documentos do ERP. As configurações ficam no arquivo .ini ao lado do\n"
           "executável (o caminho do executável com \".ini\").\n"
           "\n"
           "Sem opção, roda o agente na área de notificação, com a sua janela: uma varredura\n"
           "ao iniciar e outra 30 segundos depois do fim de cada uma. Só uma cópia roda por\n"
           "usuário; sai pelo menu \"Sair\" do ícone.\n"
           "\n"
           "Opções:\n"
           "  --headless         roda o mesmo agente sem janela (servidor do ERP, tarefa\n"
           "                     agendada): uma varredura ao iniciar e outra 30 segundos depois\n"
           "                     do fim de cada uma; as linhas do log da janela vão para a saída\n"
           "                     padrão. Ctrl+C (SIGINT) ou SIGTERM encerram o agente ao fim da\n"
           "                     varredura em andamento; nenhuma nova começa. Um segundo sinal\n"
           "                     encerra na hora.\n"
           "  --once             roda uma única varredura e sai. Código de saída:\n"
           "                       0  concluída sem pendências\n"
           "                       1  concluída com pendências (arquivos inválidos ou com falha\n"
           "                          de envio, que serão re-tentados)\n"
           "                       2  interrompida: URL ou chave do contador ausente no .ini,\n"
           "                          ou chave recusada pelo painel\n"
           "                       3  outra cópia do agente já está em execução\n"
           "  --proteger-chave   lê a chave do contador da entrada padrão e escreve a forma\n"
           "                     protegida, para gravar em [WEBSERVICE] Key (instaladores).\n"
           "  --help, -h         mostra esta ajuda.\n";
}

int RodaAgenteDesktop(IDialogos* dialogos, TInstanciaUnica::Estado guarda) {
    TDialogosQt proprios;
    if (!dialogos) dialogos = &proprios;
    if (guarda == TInstanciaUnica::Estado::JaExiste) {
        dialogos->Informacao(nullptr, QString::fromUtf8(MSG_OUTRA_INSTANCIA));
        return 0;
    }
    // Never destroyed: a cycle may still be running when the loop ends, and the process
    // then ends without tearing the window down under it.
    auto* form = new TForm1(dialogos == &proprios ? nullptr : dialogos);
    form->BandejaDisponivel = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, form, [form](QSessionManager& sm) {
        // Started by the autostart entry, not by session restore; and never refuse the end.
        sm.setRestartHint(QSessionManager::RestartNever);
        form->SessaoTerminando();
    });
    form->FormCreate();
    return QApplication::exec();
}

void IdentificaAplicacao() {
    QApplication::setApplicationName(QString::fromUtf8(TITULO_APLICACAO));
    InstalaTraducaoQt();
}

void PreparaAplicacao(QApplication& app) {
    IdentificaAplicacao();
    QApplication::setQuitOnLastWindowClosed(false);
    AplicaEstilo(app);
}

void ExecutaDesktop(int argc, char** argv) {
    TInstanciaUnica guarda;
    TInstanciaUnica::Estado estado = guarda.Adquirir();

    QApplication app(argc, argv);
    PreparaAplicacao(app);
    // A long-running agent learns of changes instead of walking every folder every cycle.
    if (estado != TInstanciaUnica::Estado::JaExiste) AtivaVigilancia();

    RodaAgenteDesktop(nullptr, estado);

    // "Sair" or the end of the session: end now. A worker waiting on its start step or in
    // the middle of an upload ends with the process; the kernel drops the guard's lock.
    std::fflush(nullptr);
    std::_Exit(0);
}
