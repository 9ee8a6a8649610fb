#include "shell/qt/Agente.h"
#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <cstdio>
#include <cstdlib>
#include "scan/Vigilancia.h"
#include "shell/qt/Dialogos.h"
#include "shell/qt/Estilo.h"
#include "shell/Formulario.h"
#include "shell/SemJanela.h"
#include "shell/qt/Traducao.h"
#include "shell/qt/uPrincipal.h"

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
    QApplication::setApplicationName(QString::fromUtf8(Formulario::TITULO));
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
