#include "shell/qt/Dialogos.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include "shell/Formulario.h"

QString TextoParaCaixa(const std::string& texto) {
    QString t = QString::fromStdString(texto);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

namespace {

// Qt's dialog sizes its side bar and its date column for English; the Portuguese texts
// ("Computador", "Data de modificação") and a full date are cut short there.
void AbreEspacoParaOsTextos(QFileDialog& d) {
    const QFontMetrics m(d.font());
    if (auto* arvore = d.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const QString exemplo = QLocale::system().toString(QDateTime(QDate(2024, 12, 28), QTime(23, 59, 59)),
                                                           QLocale::ShortFormat);
        const int data = std::max(m.horizontalAdvance(QCoreApplication::translate("QFileSystemModel", "Date Modified")),
                                  m.horizontalAdvance(exemplo));
        arvore->header()->resizeSection(3, data + 3 * m.averageCharWidth());
    }
    if (auto* lateral = d.findChild<QWidget*>(QStringLiteral("sidebar")))
        lateral->setMinimumWidth(m.horizontalAdvance(QCoreApplication::translate("QFileSystemModel", "Computer")) +
                                 6 * m.averageCharWidth() + 16);
}

}  // namespace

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
    // The name box starts with the start folder as well, so that "Selecione" alone takes it.
    if (auto* nome = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) nome->setText(inicio);
    AbreEspacoParaOsTextos(*d);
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
    QMessageBox::information(pai, QString::fromUtf8(Formulario::TITULO), texto, QMessageBox::Ok);
}

void TDialogosQt::Erro(QWidget* pai, const QString& texto) {
    QMessageBox::critical(pai, QString::fromUtf8(Formulario::TITULO), texto, QMessageBox::Ok);
}

void TDialogosQt::AbrirPasta(const QString& pasta) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(pasta));
}
