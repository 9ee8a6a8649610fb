// The main window on real widgets: layout, pickers, settings, start-up, cycle hand-offs,
// log files, the notification-area icon.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include "ApoioJanela.h"
#include "platform/InstanciaUnica.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "settings/Perfil.h"
#include "shell/qt/Agente.h"
#include "shell/qt/IndicadorAtividade.h"
#include "shell/qt/Traducao.h"
#include "shell/qt/uPrincipal.h"
#include "support/Ambiente.h"
#include "support/MensagensGravacao.h"
#include "support/FormularioEsperado.h"
#include "support/PastasEsperadas.h"

namespace fs = std::filesystem;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

std::vector<QString> LinhasDoLog(const QPlainTextEdit* m) {
    std::vector<QString> r;
    for (QTextBlock b = m->document()->begin(); b.isValid(); b = b.next()) r.push_back(b.text());
    return r;
}

// Each test: its own application folder and a window with recorded dialogs.
class Janela : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    TDialogosGravados dlg;
    std::unique_ptr<TForm1> form;
    void SetUp() override { form = std::make_unique<TForm1>(&dlg); }
    void TearDown() override {
        EXPECT_TRUE(EsperaFimDaVarredura()) << "a cycle did not end";
        form.reset();
    }
    std::string VisaoDoLog() const { return form->Memo1->toPlainText().toStdString(); }
    template <class T>
    T* Controle(const char* nome) {
        T* w = form->findChild<T*>(QString::fromUtf8(nome));
        EXPECT_NE(w, nullptr) << nome;
        return w;
    }
};

// The folder rows as the window must show them: tab, label, field, picker.
struct TLinhaEsperada {
    const char* aba;
    const char* rotulo;
    const char* campo;
    const char* botao;
};
const std::vector<TLinhaEsperada> LINHAS = [] {
    std::vector<TLinhaEsperada> r;
    for (const TPastaEsperada& p : LinhasDaJanelaEsperadas()) r.push_back({p.aba, p.rotulo, p.chave, p.botao});
    return r;
}();

QString AbaDe(QWidget* w, QTabWidget* abas) {
    for (int i = 0; i < abas->count(); ++i)
        if (abas->widget(i)->isAncestorOf(w)) return abas->tabText(i);
    return {};
}

}  // namespace

TEST_F(Janela, ControlsInTheirPlacesWithTheirTexts) {
    EXPECT_EQ(form->size(), QSize(LARGURA_ESPERADA, ALTURA_ESPERADA));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
    EXPECT_EQ(form->windowTitle(), "Vendrill");
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);

    for (const TLugarEsperado& l : LUGARES_ESPERADOS) {
        QWidget* w = Controle<QWidget>(l.nome);
        ASSERT_NE(w, nullptr);
        if (*l.pai) {
            EXPECT_EQ(w->parentWidget(), Controle<QWidget>(l.pai)) << l.nome;
        }
        if (l.soPosicao) {
            EXPECT_EQ(w->pos(), QPoint(l.x, l.y)) << l.nome;
        } else {
            EXPECT_EQ(w->geometry(), QRect(l.x, l.y, l.w, l.h)) << l.nome;
        }
        if (!l.texto) continue;
        QString t;
        if (auto* g = qobject_cast<QGroupBox*>(w)) t = g->title();
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) t = b->text();
        else if (auto* r = qobject_cast<QLabel*>(w)) t = r->text();
        EXPECT_EQ(t, U(l.texto)) << l.nome;
    }
    EXPECT_FALSE(Controle<QLabel>("Image1")->pixmap().isNull());

    // Parents: the buttons in their group box, the folders in theirs.
    for (const char* b : {"Button1", "Button2", "Button3", "Button12"}) {
        auto* t = Controle<QToolButton>(b);
        EXPECT_EQ(t->parentWidget(), form->GroupBox2) << b;
        EXPECT_EQ(t->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b;
        EXPECT_EQ(t->iconSize(), QSize(32, 32)) << b;
        EXPECT_FALSE(t->icon().isNull()) << b;
        EXPECT_EQ(t->font().pixelSize(), 13) << b;
    }
    EXPECT_EQ(form->PageControl1->parentWidget(), form->gb_caminhos);
    EXPECT_EQ(form->Memo1->parentWidget(), form->GroupBox1);

    // The key field masks and shows its hint.
    EXPECT_EQ(form->Edit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->Edit2->placeholderText(), U("Chave do contador (usuário) cadastrado la no painel."));

    // The log view.
    EXPECT_TRUE(form->Memo1->isReadOnly());
    EXPECT_EQ(form->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());

    // Timer, icon and its menu.
    EXPECT_EQ(form->Timer1->interval(), 30000);
    EXPECT_TRUE(form->Timer1->isActive()) << "the timer runs from the window's creation";
    EXPECT_EQ(form->TrayIcon1->contextMenu(), form->PopupMenu1);
    ASSERT_EQ(form->PopupMenu1->actions().size(), 1);
    EXPECT_EQ(form->PopupMenu1->actions()[0]->text(), "Sair");
    EXPECT_EQ(form->PopupMenu1->actions()[0]->objectName(), "Sair1");
    EXPECT_EQ(form->QuadroBandeja(), 1) << "the icon starts with its second picture";
    EXPECT_FALSE(form->TrayIcon1->isVisible());
}

TEST_F(Janela, TabsInOrderWithCTeShown) {
    QTabWidget* abas = form->PageControl1;
    ASSERT_EQ(size_t(abas->count()), ABAS_ESPERADAS.size());
    for (int i = 0; i < abas->count(); ++i) {
        EXPECT_EQ(abas->widget(i)->objectName(), ABAS_ESPERADAS[i].nome);
        EXPECT_EQ(abas->tabText(i), ABAS_ESPERADAS[i].titulo);
    }
    EXPECT_EQ(abas->tabText(abas->currentIndex()), ABA_MOSTRADA_ESPERADA);
    EXPECT_EQ(abas->tabBar()->font().pixelSize(), 13);
    EXPECT_TRUE(abas->tabBar()->font().bold());
}

TEST_F(Janela, FolderRowsWhereTheTableSays) {
    std::map<QString, int> linhaNaAba;
    for (const TLinhaEsperada& l : LINHAS) {
        auto* campo = Controle<QLineEdit>(l.campo);
        auto* botao = Controle<QToolButton>(l.botao);
        ASSERT_TRUE(campo && botao);
        EXPECT_EQ(AbaDe(campo, form->PageControl1), U(l.aba)) << l.campo;
        EXPECT_EQ(AbaDe(botao, form->PageControl1), U(l.aba)) << l.botao;
        EXPECT_EQ(campo->size(), QSize(LARGURA_CAMPO_PASTA, ALTURA_CAMPO_PASTA)) << l.campo;
        EXPECT_EQ(botao->size(), QSize(LARGURA_SELETOR, ALTURA_SELETOR)) << l.botao;
        EXPECT_EQ(botao->y(), campo->y()) << l.botao;
        EXPECT_GT(botao->x(), campo->x() + campo->width() - 1) << l.botao << " stands right of its field";
        EXPECT_FALSE(botao->icon().isNull());
        // The label right above the field.
        QLabel* rotulo = nullptr;
        for (QLabel* r : campo->parentWidget()->findChildren<QLabel*>())
            if (r->y() < campo->y() && campo->y() - r->y() <= 25 && r->x() <= campo->x() + 5) rotulo = r;
        ASSERT_NE(rotulo, nullptr) << l.campo;
        EXPECT_EQ(rotulo->text(), U(l.rotulo)) << l.campo;
        const int n = linhaNaAba[U(l.aba)]++;
        if (n == 0) {
            EXPECT_GE(rotulo->y(), 10) << l.campo;
            EXPECT_LE(rotulo->y(), 28) << l.campo;
        }
        EXPECT_LE(campo->y() + campo->height(), campo->parentWidget()->height()) << l.campo << " fits its tab";
    }
    // Rows stand 50 to 60 pixels apart.
    for (size_t i = 1; i < std::size(LINHAS); ++i) {
        if (std::string(LINHAS[i].aba) != LINHAS[i - 1].aba) continue;
        int d = Controle<QLineEdit>(LINHAS[i].campo)->y() - Controle<QLineEdit>(LINHAS[i - 1].campo)->y();
        EXPECT_GE(d, 50) << LINHAS[i].campo;
        EXPECT_LE(d, 60) << LINHAS[i].campo;
    }
}

TEST_F(Janela, TabOrder) {
    std::vector<QString> esperado{"PageControl1"};
    for (const TAbaEsperada& aba : ABAS_ESPERADAS)
        for (const TLinhaEsperada& l : LINHAS)
            if (std::string(l.aba) == aba.titulo) {
                esperado.push_back(l.campo);
                esperado.push_back(l.botao);
            }
    for (const char* n : {"Edit1", "Edit2", "chkIniciarWindows", "Button1", "Button2", "Button3", "Button12", "Memo1"})
        esperado.push_back(n);
    // Walk the focus chain once round and keep the window's own named controls.
    std::vector<QString> visto;
    QWidget* w = form->PageControl1;
    do {
        if (std::find(esperado.begin(), esperado.end(), w->objectName()) != esperado.end() &&
            (w->focusPolicy() & Qt::TabFocus))
            visto.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w && w != form->PageControl1);
    EXPECT_EQ(visto, esperado);
}

TEST_F(Janela, EachPickerFillsOnlyItsOwnRow) {
    for (const TLinhaEsperada& alvo : LINHAS) {
        for (const TLinhaEsperada& l : LINHAS) form->CampoPasta(l.campo)->setText(QString("/antes/") + l.campo + ";/b");
        dlg.pedidos.clear();
        dlg.respostas = {QStringLiteral("  /escolhida/pasta  ")};
        Controle<QToolButton>(alvo.botao)->click();
        ASSERT_EQ(dlg.pedidos.size(), 1u) << alvo.botao;
        EXPECT_EQ(dlg.pedidos[0].titulo, U("Selecione o Diretório"));
        EXPECT_EQ(dlg.pedidos[0].botao, "Selecione");
        EXPECT_EQ(dlg.pedidos[0].inicio, QString::fromStdString(amb.dir)) << "the executable's folder, no final /";
        for (const TLinhaEsperada& l : LINHAS) {
            const QString esperado =
                l.campo == alvo.campo ? QString("/escolhida/pasta") : QString("/antes/") + l.campo + ";/b";
            EXPECT_EQ(form->CampoPasta(l.campo)->text(), esperado) << alvo.botao << " -> " << l.campo;
        }
        // Cancelled: the field, a ";" list here, stays as it was.
        form->CampoPasta(alvo.campo)->setText("/x;/y");
        dlg.respostas = {QString()};
        Controle<QToolButton>(alvo.botao)->click();
        EXPECT_EQ(form->CampoPasta(alvo.campo)->text(), "/x;/y") << alvo.botao;
        dlg.respostas = {QStringLiteral("   ")};
        Controle<QToolButton>(alvo.botao)->click();
        EXPECT_EQ(form->CampoPasta(alvo.campo)->text(), "/x;/y") << alvo.botao << " blank answer";
    }
    EXPECT_TRUE(dlg.informacoes.empty());
    EXPECT_FALSE(fs::exists(amb.ini)) << "a picker writes nothing to the settings file";
}

TEST_F(Janela, FolderDialogWithTitleAndButton) {
    auto d = CriaDialogoPasta(form.get(), U("Selecione o Diretório"), "Selecione", QString::fromStdString(amb.dir));
    EXPECT_EQ(d->windowTitle(), U("Selecione o Diretório"));
    EXPECT_EQ(d->labelText(QFileDialog::Accept), "Selecione");
    EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(d->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(QDir(d->directory()).absolutePath(), QString::fromStdString(amb.dir));
}

// The picker as the user meets it: Qt's dialog in Portuguese (Qt's own pt_BR catalogue), its
// title exactly the one asked for (no application name for the desktop to append), and the
// start folder both as the folder shown and in the name box, so "Selecione" alone takes it.
TEST_F(Janela, FolderDialogInPortugueseWithTheStartFolderAlsoInTheName) {
    IdentificaAplicacao();
    QCoreApplication::processEvents();  // the language change reaches the widgets, as at start-up
    EXPECT_TRUE(InstalaTraducaoQt()) << "Qt's pt_BR catalogue (qt6-translations-l10n) is installed and loads";
    struct Texto {
        const char* contexto;
        const char* ingles;
        const char* portugues;
    };
    for (const Texto& t : {Texto{"QPlatformTheme", "Cancel", "Cancelar"}, Texto{"QFileDialog", "Look in:", "Procurar em:"},
                           Texto{"QFileDialog", "Directories", "Pastas"},
                           Texto{"QAbstractFileIconProvider", "Folder", "Pasta"}})
        EXPECT_EQ(QCoreApplication::translate(t.contexto, t.ingles), U(t.portugues)) << t.ingles;

    // A display name fixed by the application is what the desktop appends to every title.
    const QString nome = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("outro-nome"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "outro-nome") << "no display name of our own";
    QCoreApplication::setApplicationName(nome);

    const QString inicio = QString::fromStdString(amb.dir);
    auto d = CriaDialogoPasta(form.get(), U("Selecione o Diretório"), "Selecione", inicio);
    d->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(d->windowTitle(), U("Selecione o Diretório"));
    EXPECT_EQ(QDir(d->directory()).absolutePath(), inicio);
    auto* rotuloPasta = d->findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(rotuloPasta, nullptr);
    EXPECT_EQ(rotuloPasta->text(), U("Procurar em:"));
    auto* campoNome = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(campoNome, nullptr);
    EXPECT_EQ(campoNome->text(), inicio) << "the start folder in the name box";
    auto* botoes = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(botoes, nullptr);
    QPushButton* selecione = botoes->button(QDialogButtonBox::Open);
    ASSERT_NE(selecione, nullptr);
    EXPECT_EQ(selecione->text(), "Selecione");
    EXPECT_EQ(botoes->button(QDialogButtonBox::Cancel)->text(), "Cancelar");
    selecione->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->selectedFiles(), QStringList{inicio});

    // Through the desktop's own picker: confirmed at once, it gives the start folder.
    QTimer::singleShot(0, [] {
        if (auto* aberto = qobject_cast<QDialog*>(QApplication::activeModalWidget())) aberto->accept();
    });
    EXPECT_EQ(TDialogosQt().SelecionaPasta(form.get(), U("Selecione o Diretório"), "Selecione", inicio), inicio);
}

TEST_F(Janela, LoadFillsTheFieldsByName) {
    for (const char* k : ORDEM_CHAVES_JANELA) amb.Config("DATA", k, std::string("/srv/") + k);
    amb.Config("WEBSERVICE", "Url", "http://p.exemplo");
    amb.Config("WEBSERVICE", "Key", " segredo ");
    amb.Config("config", "inciarwindows", "1");
    form->carregaConfiguracao();
    for (const char* k : ORDEM_CHAVES_JANELA)
        EXPECT_EQ(Controle<QLineEdit>(k)->text(), QString("/srv/") + k) << k;
    EXPECT_EQ(form->Edit1->text(), "http://p.exemplo");
    EXPECT_EQ(form->Edit2->text(), "segredo");
    EXPECT_EQ(form->Edit2->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form->chkIniciarWindows->isChecked());
}

TEST_F(Janela, SaveShowsTheMessageAndSetsTheFocus) {
    form->show();
    for (const auto& c : MensagensGravacao::CasosGravacao()) {
        // Qt's message boxes take plain line breaks.
        const QString mensagem = QString::fromStdString(c.mensagem).replace("\r\n", "\n");
        dlg.informacoes.clear();
        form->Button1->setFocus();
        form->Edit1->setText(c.url);
        form->Edit2->setText(c.chave);
        form->Button12->click();
        ASSERT_EQ(dlg.informacoes.size(), 1u) << c.url;
        EXPECT_EQ(dlg.informacoes[0], mensagem) << c.url;
        EXPECT_EQ(form->Edit1->text(), c.urlNoCampo) << c.url;
        EXPECT_EQ(form->Edit2->text(), c.chave) << "the key field keeps what was typed";
        EXPECT_EQ(form->focusWidget(), c.foco ? Controle<QWidget>(c.foco) : form->Button1) << c.url;
    }
    EXPECT_TRUE(dlg.erros.empty());
    form->hide();
}

TEST_F(Janela, SaveRefusedByTheDiskShowsTheError) {
    amb.Config("DATA", "cte_upload_xml", "/velha");
    form->CampoPasta("cte_upload_xml")->setText("/nova");
    form->Edit1->setText("https://p.exemplo/");
    {
        TSemEscrita trava(amb.dir);
        form->Button12->click();
    }
    ASSERT_EQ(dlg.erros.size(), 1u);
    EXPECT_TRUE(dlg.erros[0].contains(QString::fromStdString(amb.ini))) << dlg.erros[0].toStdString();
    EXPECT_TRUE(dlg.informacoes.empty()) << "no result message after a failed write";
    EXPECT_EQ(LerPerfil(amb.ini, "DATA", "cte_upload_xml", ""), "/velha");
}

TEST_F(Janela, StartUpLogsHidesLoadsAndStartsACycle) {
    amb.Config("DATA", "nfse_upload_xml", "/a;/b");
    amb.Config("WEBSERVICE", "Url", "nada");  // the cycle's URL gate stops it
    form->FormCreate();
    EXPECT_EQ(EmExecucao.load(), 1) << "the first cycle was claimed during the start-up";
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    EXPECT_EQ(form->CampoPasta("nfse_upload_xml_2")->text(), "/b");
    EXPECT_EQ(form->Edit1->text(), "nada");

    const auto inicio = LinhasDoLog(form->Memo1);
    ASSERT_GE(inicio.size(), 2u);
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - Iniciando a Aplicação\.$)")
                    .match(inicio[0]).hasMatch())
        << inicio[0].toStdString();
    EXPECT_EQ(inicio[1], "");

    ASSERT_TRUE(EsperaFimDaVarredura());
    EXPECT_TRUE(EsperaAte([&] { return form->AnimacaoBandejaLigada(); }));
    EXPECT_FALSE(form->isVisible()) << "never shown at start-up";
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada - envios suspensos."), 1);

    const std::string log = amb.LogDoDia();
    size_t a = log.find("INFO-Class: TForm1.FormCreate-mensagem: INICIANDO APLICAÇÃO");
    size_t b = log.find("CONFIGURACAO MIGRADA");
    size_t c = log.find("URL do webservice nao configurada");
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b) << "the start is logged before the settings load";
    EXPECT_LT(b, c) << "the settings load before the first cycle";
    EXPECT_TRUE(dlg.informacoes.empty());
    EXPECT_TRUE(dlg.erros.empty());
}

TEST_F(Janela, StartUpErrorSkipsTheStepsThatFollowButTheTimerGoesOn) {
    amb.Config("DATA", "nfse_upload_xml", "/a;/b");
    amb.Config("WEBSERVICE", "Url", "https://p.exemplo/");
    fs::create_directories(amb.dir + "/LOG");  // an agent that ran here before
    {
        TSemEscrita trava(amb.dir);
        form->FormCreate();
    }
    ASSERT_EQ(dlg.erros.size(), 1u);
    EXPECT_TRUE(dlg.erros[0].contains(QString::fromStdString(amb.ini))) << dlg.erros[0] << dlg.erros[0];
    EXPECT_EQ(form->Edit1->text(), "") << "the load stopped at the failed split";
    EXPECT_EQ(EmExecucao.load(), 0) << "no cycle at once";
    EXPECT_TRUE(form->Timer1->isActive()) << "the first cycle comes with the first tick";
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Janela, RunDuringACycleWarnsAndStartsNoOther) {
    form->execute();
    ASSERT_EQ(EmExecucao.load(), 1);
    // The worker is held at its start step until this thread runs its events.
    form->Button1->click();
    form->Timer1Timer();  // a tick during a cycle: nothing, silently
    ASSERT_EQ(dlg.informacoes.size(), 1u);
    EXPECT_EQ(dlg.informacoes[0], U("Já está executando."));
    ASSERT_TRUE(EsperaFimDaVarredura());
    QCoreApplication::processEvents();
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada"), 1);
    form->Button1->click();  // idle again: a new cycle, no message
    EXPECT_EQ(dlg.informacoes.size(), 1u);
    ASSERT_TRUE(EsperaFimDaVarredura());
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada"), 2);
}

TEST_F(Janela, IndicatorSpinsAndTimerStopsDuringTheCycle) {
    bool vistoDurante = false, animandoDurante = false, relogioDurante = true;
    QObject::connect(form->Memo1->document(), &QTextDocument::contentsChanged, form.get(), [&] {
        if (vistoDurante) return;
        vistoDurante = true;  // the first line of the cycle, before its end handler
        animandoDurante = form->ActivityIndicator1->Animate();
        relogioDurante = form->Timer1->isActive();
    });
    form->execute();
    ASSERT_TRUE(EsperaFimDaVarredura());
    ASSERT_TRUE(vistoDurante);
    EXPECT_TRUE(animandoDurante);
    EXPECT_FALSE(relogioDurante);
    EXPECT_FALSE(form->ActivityIndicator1->Animate());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 30000);
    EXPECT_GT(form->Timer1->remainingTime(), 29000) << "restarted by the end of the cycle";
}

TEST_F(Janela, CloseHidesAndTheCycleGoesOn) {
    form->ShowFromTrayIcon();
    ASSERT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    form->execute();
    EXPECT_FALSE(form->close()) << "the close is refused";
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    EXPECT_EQ(EmExecucao.load(), 1);
    ASSERT_TRUE(EsperaFimDaVarredura());
    EXPECT_EQ(Contar(VisaoDoLog(), "Aviso: URL do webservice nao configurada"), 1);
    EXPECT_TRUE(form->Timer1->isActive());

    // At the end of the session the close goes through.
    form->ShowFromTrayIcon();
    form->SessaoTerminando();
    EXPECT_TRUE(form->close());
}

TEST_F(Janela, IconShowsTheWindowAndMinimiseHidesItAgain) {
    form->HideToTrayIcon();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    emit form->TrayIcon1->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->TrayIcon1->isVisible());

    form->showMinimized();
    EXPECT_TRUE(EsperaAte([&] { return !form->isVisible(); }));
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    EXPECT_TRUE(form->AnimacaoBandejaLigada());
    EXPECT_EQ(form->TimerBandeja->interval(), 1000);
    EXPECT_TRUE(form->TimerBandeja->isActive());
    const int q = form->QuadroBandeja();
    EXPECT_TRUE(EsperaAte([&] { return form->QuadroBandeja() != q; }, 3000)) << "the pictures alternate";
    EXPECT_TRUE(EsperaAte([&] { return form->QuadroBandeja() == q; }, 3000));
    // While the icon is hidden (window shown) the pictures do not change.
    form->ShowFromTrayIcon();
    form->AlternaQuadroBandeja();
    EXPECT_EQ(form->QuadroBandeja(), q);
}

TEST_F(Janela, WithoutANotificationAreaTheWindowStaysMinimisedInTheTaskBar) {
    form->BandejaDisponivel = [] { return false; };
    form->HideToTrayIcon();
    EXPECT_TRUE(form->isVisible()) << "without an icon host a hidden window could not come back";
    EXPECT_TRUE(form->isMinimized());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    // The minimise that followed neither hides the window nor starts the icon's animation.
    form->ApplicationEvents1Minimize();
    EsperaAte([] { return false; }, 100);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    EXPECT_FALSE(form->AnimacaoBandejaLigada());
    EXPECT_FALSE(form->TimerBandeja->isActive());
}

TEST_F(Janela, DeleteLogDeletesAllButWhatItCannotAndWarnsOnce) {
    const std::string pasta = amb.dir + "/LOG";
    fs::create_directories(pasta + "/sub");
    for (const char* n : {"20240101.txt", "20240102.txt", "outro.dat", "preso.txt"})
        GravarArquivo(pasta + "/" + n, "x");
    GravarArquivo(pasta + "/sub/fica.txt", "x");
    form->LogMemo("linha");

    std::vector<std::string> esperadosNaMensagem;
    if (::geteuid() == 0) {
        // In a sticky folder an ordinary user deletes only the files that user owns.
        ::chmod(amb.dir.c_str(), 0755);
        ::chmod(pasta.c_str(), 01777);
        for (const char* n : {"20240101.txt", "20240102.txt", "outro.dat"})
            ASSERT_EQ(::chown((pasta + "/" + n).c_str(), 65534, 65534), 0);
        ::setfsuid(65534);
        form->Button2->click();
        ::setfsuid(0);
        esperadosNaMensagem.push_back("preso.txt");
    } else {
        // Without root the folder's permissions hold every file: each gives its own message.
        ::chmod(pasta.c_str(), 0555);
        form->Button2->click();
        ::chmod(pasta.c_str(), 0755);
        esperadosNaMensagem = {"20240101.txt", "20240102.txt", "outro.dat", "preso.txt"};
    }
    std::vector<QString> esperado;
    for (const auto& n : esperadosNaMensagem) esperado.push_back(U("Não consegui excluir ") + QString::fromStdString(pasta + "/" + n));
    std::sort(esperado.begin(), esperado.end());
    auto visto = dlg.informacoes;
    std::sort(visto.begin(), visto.end());
    EXPECT_EQ(visto, esperado);
    if (::geteuid() == 0) {
        EXPECT_FALSE(fs::exists(pasta + "/20240101.txt"));
        EXPECT_FALSE(fs::exists(pasta + "/outro.dat"));
        EXPECT_TRUE(fs::exists(pasta + "/preso.txt"));
    }
    EXPECT_TRUE(fs::exists(pasta + "/sub/fica.txt")) << "sub-folders stay";
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
}

TEST_F(Janela, DeleteLogWithoutAFolderOnlyClearsTheView) {
    form->LogMemo("linha");
    form->Button2->click();
    EXPECT_TRUE(dlg.informacoes.empty());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(fs::exists(amb.dir + "/LOG")) << "nothing created";
}

TEST_F(Janela, LogTxtOpensTheLogFolder) {
    form->Button3->click();
    EXPECT_TRUE(dlg.pastasAbertas.empty()) << "a missing folder shows nothing";
    fs::create_directories(amb.dir + "/LOG");
    form->Button3->click();
    ASSERT_EQ(dlg.pastasAbertas.size(), 1u);
    EXPECT_EQ(dlg.pastasAbertas[0], QString::fromStdString(amb.dir + "/LOG/"));
}

TEST_F(Janela, LogViewKeepsTheLastTenThousandLines) {
    for (int i = 0; i < 10050; ++i) form->LogMemo(QString("linha %1").arg(i));
    const auto linhas = LinhasDoLog(form->Memo1);
    ASSERT_EQ(linhas.size(), 10000u);
    EXPECT_EQ(linhas.front(), "linha 50");
    EXPECT_EQ(linhas.back(), "linha 10049");
}

// The log view stays on its last line as lines come: while the window is hidden (most of its
// life) and after a line wider than the view, which brings the horizontal bar. Once the user
// scrolls up it stays where the user put it; back at the end, it follows again.
TEST_F(Janela, LogViewFollowsTheEndUntilTheUserScrollsUp) {
    QPlainTextEdit* memo = form->Memo1;
    QScrollBar* barra = memo->verticalScrollBar();
    auto linhas = [&](int n, const char* nome) {
        for (int i = 0; i < n; ++i) form->LogMemo(QStringLiteral("%1 %2").arg(nome).arg(i));
        QCoreApplication::processEvents();
    };
    auto noFim = [&] {
        QCoreApplication::processEvents();
        return barra->maximum() > 0 && barra->value() == barra->maximum();
    };
    auto roda = [&](int passos) {  // a real wheel turn over the text; > 0 scrolls up
        QWheelEvent e(QPointF(50, 50), memo->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120 * passos), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(memo->viewport(), &e);
        QCoreApplication::processEvents();
    };
    auto linhaNoTopo = [&] { return memo->cursorForPosition(QPoint(2, 2)).block().text(); };

    linhas(100, "escondida");
    form->ShowFromTrayIcon();
    ASSERT_TRUE(EsperaAte([&] { return memo->isVisible(); }));
    EXPECT_TRUE(EsperaAte(noFim)) << "opened at the end, not at the lines that came while hidden";

    form->LogMemo(QString(3000, QLatin1Char('x')));
    linhas(1, "larga");
    ASSERT_GT(memo->horizontalScrollBar()->maximum(), 0) << "the wide line brings the horizontal bar";
    linhas(20, "depois");
    EXPECT_TRUE(noFim()) << "value " << barra->value() << " of " << barra->maximum();
    EXPECT_EQ(memo->document()->lastBlock().text(), "depois 19");

    roda(+3);
    const int onde = barra->value();
    const QString topo = linhaNoTopo();
    ASSERT_LT(onde, barra->maximum()) << "the wheel moved the view up";
    linhas(30, "lida");
    EXPECT_EQ(barra->value(), onde) << "the user's place is kept";
    EXPECT_EQ(linhaNoTopo(), topo);

    // Hidden and shown again, the user's place is still kept.
    form->HideToTrayIcon();
    linhas(5, "escondida de novo");
    form->ShowFromTrayIcon();
    QCoreApplication::processEvents();
    EXPECT_TRUE(EsperaAte([&] { return linhaNoTopo() == topo; }, 2000)) << linhaNoTopo();

    for (int i = 0; i < 100 && !noFim(); ++i) roda(-1);  // one page at most per turn
    ASSERT_TRUE(noFim()) << "the wheel brought the view back to the end";
    linhas(30, "segue");
    EXPECT_TRUE(noFim()) << "following again";
    form->HideToTrayIcon();
}

TEST_F(Janela, SecondCopyShowsTheWarningAndMakesNoWindow) {
    const auto antes = QApplication::topLevelWidgets().size();
    EXPECT_EQ(RodaAgenteDesktop(&dlg, TInstanciaUnica::Estado::JaExiste), 0);
    ASSERT_EQ(dlg.informacoes.size(), 1u);
    EXPECT_EQ(dlg.informacoes[0], U("Já existe uma instância da aplicação em execução."));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), antes);
    EXPECT_EQ(amb.LogDoDia(), "") << "nothing logged";
    EXPECT_EQ(EmExecucao.load(), 0);
}
