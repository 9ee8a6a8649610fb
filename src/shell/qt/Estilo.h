#pragma once
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

class QApplication;

// The pictures carried in the executable (drawn as SVG, rendered at the size asked for).
QPixmap Imagem(const QString& nome, QSize tamanho);
QIcon Icone(const QString& nome, QSize tamanho);

// Fonts: the window's own faces first, then close sans-serif faces a Linux desktop has.
QFont FonteBase();     // Tahoma, 11 px
QFont FonteRotulo();   // Segoe UI Semibold, bold, 13 px
QFont FonteCampo();    // Segoe UI, 13 px

// Where the window's faces are missing, a wider sans-serif takes their place; this narrows
// `fonte` (never below 75 % of its width) so that `largura` pixels hold the texts.
QFont CabeNaLargura(const QFont& fonte, const QStringList& textos, int largura);

// The dark-slate look of the window.
QString FolhaEstilo();
void AplicaEstilo(QApplication& app);
