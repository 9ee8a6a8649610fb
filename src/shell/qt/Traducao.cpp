#include "shell/qt/Traducao.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace {

// The few texts of the folder dialog that Qt's catalogue for pt_BR does not carry (the
// kinds in its "Tipo" column). Installed before the catalogue, so the catalogue is asked
// first and wins wherever it has the text.
class TComplementoTraducao : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* contexto, const char* texto, const char*, int) const override {
        struct TTermo {
            const char* contexto;
            const char* texto;
            const char* traducao;
        };
        static const TTermo TERMOS[] = {
            {"QAbstractFileIconProvider", "Folder", "Pasta"},
            {"QAbstractFileIconProvider", "Drive", "Unidade"},
            {"QAbstractFileIconProvider", "File", "Arquivo"},
            {"QAbstractFileIconProvider", "%1 File", "Arquivo %1"},
            {"QAbstractFileIconProvider", "Unknown", "Desconhecido"},
        };
        if (!contexto || !texto) return {};
        for (const TTermo& t : TERMOS)
            if (!std::strcmp(contexto, t.contexto) && !std::strcmp(texto, t.texto)) return QString::fromUtf8(t.traducao);
        return {};
    }
};

}  // namespace

bool InstalaTraducaoQt() {
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brasil);
    // One catalogue for the process, kept with the application object.
    static QTranslator* catalogo = nullptr;
    if (catalogo) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(new TComplementoTraducao(QCoreApplication::instance()));
    QCoreApplication::installTranslator(t);
    catalogo = t;
    return true;
}
