/*
 * Draws the window's pictures from SVG resources, builds its fonts from ordered family lists and
 * holds its style sheet. The picture functions resolve a resource path, which registers the
 * resources on first use, and give one renderer to a shared drawing routine. The font functions
 * share a builder that appends the same fallback families, and CabeNaLargura can then narrow such
 * a font to a width in pixels. AplicaEstilo puts style, base font and sheet on the application.
 */
#include "shell/qt/Estilo.h"
#include "shell/Encolhimento.h"
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

// Q_INIT_RESOURCE has to be expanded outside any namespace, so this function stands above the
// anonymous one.
static void IniciaRecursosImagens() { Q_INIT_RESOURCE(imagens); }

namespace {

const QStringList& FamiliasSemSerifa() {
    // Liberation Sans and Arimo keep Arial's metrics, DejaVu Sans is on every Debian desktop.
    static const QStringList f{"Liberation Sans", "Arimo", "Noto Sans", "DejaVu Sans", "Sans Serif"};
    return f;
}

// Qt tries the families in order, so the caller's faces win and the shared fallbacks come after
// them. The size is in pixels, not points, so it does not change with the screen's DPI while the
// controls stay at fixed pixel places.
QFont FonteCom(const QStringList& primeiras, int pixels, int peso) {
    QFont f;
    f.setFamilies(primeiras + FamiliasSemSerifa());
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels);
    f.setWeight(static_cast<QFont::Weight>(peso));
    return f;
}

// Where a picture's drawing is kept; the pictures are registered on first use.
QString CaminhoImagem(const QString& nome) {
    // The comma expression registers the resources and yields true for the static, so registration
    // runs once, before the first path is handed out.
    static const bool iniciado = (IniciaRecursosImagens(), true);
    (void)iniciado;
    return QStringLiteral(":/imagens/%1.svg").arg(nome);
}

QPixmap Desenha(QSvgRenderer& svg, QSize tamanho) {
    QImage img(tamanho, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Cleared first, it also gives a fully transparent
    // picture when the drawing is missing or invalid.
    img.fill(Qt::transparent);
    if (svg.isValid()) {
        // The painter lives only inside this block: it must be finished before the image is
        // converted below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // In proportion, centred: the logo's frame is wider than its picture.
        QSizeF natural = svg.defaultSize();
        // A 200x100 drawing asked for at 100x100 becomes 100x50, and the next line sets it at (0,
        // 25).
        QSizeF alvo = natural.scaled(QSizeF(tamanho), Qt::KeepAspectRatio);
        QRectF r(QPointF((tamanho.width() - alvo.width()) / 2.0, (tamanho.height() - alvo.height()) / 2.0), alvo);
        svg.render(&p, r);
    }
    return QPixmap::fromImage(img);
}

}  // namespace

QPixmap Imagem(const QString& nome, QSize tamanho) {
    QSvgRenderer svg(CaminhoImagem(nome));
    return Desenha(svg, tamanho);
}

QIcon Icone(const QString& nome, QSize tamanho) {
    // One reading of the drawing for both sizes.
    QSvgRenderer svg(CaminhoImagem(nome));
    QIcon icone;
    icone.addPixmap(Desenha(svg, tamanho));
    QPixmap dobro = Desenha(svg, tamanho * 2);
    // With ratio 2 a 32x32 pixmap counts as 16x16 logical pixels, so dense screens get a sharp
    // icon of the same size.
    dobro.setDevicePixelRatio(2.0);
    icone.addPixmap(dobro);
    return icone;
}

QFont FonteBase() { return FonteCom({"Tahoma", "Segoe UI"}, 11, QFont::Normal); }
QFont FonteRotulo() { return FonteCom({"Segoe UI Semibold", "Segoe UI", "Tahoma"}, 13, QFont::Bold); }
QFont FonteCampo() { return FonteCom({"Segoe UI", "Tahoma"}, 13, QFont::Normal); }

QFont CabeNaLargura(const QFont& fonte, const QStringList& textos, int largura) {
    QFont f = fonte;
    // Each trial sets a stretch on `f` and adds up the widths of all the texts, as if they stood
    // side by side. The trials leave `f` at the last percentage tried, so the outer setStretch is
    // needed to apply the one chosen.
    f.setStretch(LarguraDaFonteQueCabe(largura, [&](int percentual) {
        f.setStretch(percentual);
        QFontMetrics m(f);
        int total = 0;
        for (const QString& t : textos) total += m.horizontalAdvance(t);
        return total;
    }));
    return f;
}

// The first rule finds the window by its object name, which CriaControles sets to TForm1; changing
// that name there would lose the background.
QString FolhaEstilo() {
    return QStringLiteral(R"(
QWidget#TForm1 { background-color: #2b333d; }
QWidget { color: #dbe2ea; }
QGroupBox {
    border: 1px solid #475565; border-radius: 4px; margin-top: 8px;
    background-color: #303a45;
}
QGroupBox::title {
    subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 4px;
    color: #b7c6d4;
}
QTabWidget::pane { border: 1px solid #475565; background-color: #343f4b; top: -1px; }
QTabWidget > QWidget { background-color: #343f4b; }
QTabBar::tab {
    background-color: #2b333d; color: #a9b8c6; border: 1px solid #475565; border-bottom: none;
    padding: 4px 5px; margin-right: 1px; border-top-left-radius: 3px; border-top-right-radius: 3px;
}
QTabBar::tab:selected { background-color: #343f4b; color: #eef3f7; }
QTabBar::tab:hover:!selected { background-color: #3a4653; }
QLineEdit {
    background-color: #1f262e; border: 1px solid #4f5e6e; border-radius: 2px;
    padding: 1px 4px; selection-background-color: #3d6e98; color: #e6ecf1;
}
QLineEdit:focus { border-color: #6d9cc5; }
QPlainTextEdit {
    background-color: #1c2229; border: 1px solid #475565; color: #cfd9e2;
    selection-background-color: #3d6e98;
}
QToolButton {
    background-color: #3a4755; border: 1px solid #566678; border-radius: 3px; color: #e6ecf1;
}
QToolButton:hover { background-color: #445366; border-color: #6d9cc5; }
QToolButton:pressed { background-color: #2c3743; }
QToolButton:focus { border-color: #6d9cc5; }
QCheckBox { spacing: 5px; }
QCheckBox::indicator {
    width: 13px; height: 13px; border: 1px solid #6a7b8d; background-color: #1f262e; border-radius: 2px;
}
QCheckBox::indicator:checked { background-color: #4f89b8; border-color: #8cb6d8; }
QScrollBar:vertical { background: #262e37; width: 14px; margin: 0; }
QScrollBar::handle:vertical { background: #4b5a6a; min-height: 24px; border-radius: 3px; margin: 2px; }
QScrollBar:horizontal { background: #262e37; height: 14px; margin: 0; }
QScrollBar::handle:horizontal { background: #4b5a6a; min-width: 24px; border-radius: 3px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QMenu { background-color: #303a45; border: 1px solid #475565; }
QMenu::item { padding: 4px 18px; }
QMenu::item:selected { background-color: #3d6e98; }
QMessageBox, QFileDialog, QDialog { background-color: #2b333d; }
QPushButton {
    background-color: #3a4755; border: 1px solid #566678; border-radius: 3px; padding: 4px 14px;
    color: #e6ecf1; min-width: 60px;
}
QPushButton:hover { background-color: #445366; }
QTreeView, QListView { background-color: #1f262e; color: #dbe2ea; selection-background-color: #3d6e98; }
QHeaderView { background-color: #303a45; border: none; }
QHeaderView::section { background-color: #303a45; color: #b7c6d4; border: 1px solid #475565; padding: 2px; }
QComboBox { background-color: #1f262e; border: 1px solid #4f5e6e; padding: 1px 4px; }
)");
}

void AplicaEstilo(QApplication& app) {
    // Fusion draws whatever the sheet leaves unstyled, so the look does not hang on the desktop's
    // own style.
    app.setStyle(QStringLiteral("Fusion"));
    app.setFont(FonteBase());
    app.setStyleSheet(FolhaEstilo());
}
