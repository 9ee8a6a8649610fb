#include "shell/Dialogos.h"
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

const char* const TITULO_APLICACAO = "Vendrill";

QString TextoParaCaixa(const std::string& texto) {
    QString t = QString::fromStdString(texto);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

std::unique_ptr<QFileDialog> CriaDialogoPasta(QWidget* pai, const QString& titulo, const QString& botao,
                                              const QString& inicio) {
    auto d = std::make_unique<QFileDialog>(pai, titulo, inicio);
    // Qt's own dialog: a desktop's native one may drop the title or the button caption.
    d->setOption(QFileDialog::DontUseNativeDialog, true);
    d->setOption(QFileDialog::ShowDirsOnly, true);
    d->setFileMode(QFileDialog::Directory);
    d->setAcceptMode(QFileDialog::AcceptOpen);
    d->setLabelText(QFileDialog::Accept, botao);
    d->setDirectory(inicio);
    return d;
}

QString TDialogosQt::SelecionaPasta(QWidget* pai, const QString& titulo, const QString& botao,
                                    const QString& inicio) {
    auto d = CriaDialogoPasta(pai, titulo, botao, inicio);
    if (d->exec() != QDialog::Accepted) return {};
    const QStringList escolha = d->selectedFiles();
    if (escolha.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(escolha.first()).absolutePath());
}

void TDialogosQt::Informacao(QWidget* pai, const QString& texto) {
    QMessageBox::information(pai, QString::fromUtf8(TITULO_APLICACAO), texto, QMessageBox::Ok);
}

void TDialogosQt::Erro(QWidget* pai, const QString& texto) {
    QMessageBox::critical(pai, QString::fromUtf8(TITULO_APLICACAO), texto, QMessageBox::Ok);
}

void TDialogosQt::AbrirPasta(const QString& pasta) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(pasta));
}
