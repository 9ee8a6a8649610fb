/*
 * Builds the main window from the form's tables and ties it to the scan cycle, the settings, the
 * log and the notification-area icon. The timer or a button starts a cycle through
 * IniciaVarredura, which gets the bridge and not the window; the bridge carries the cycle's calls
 * over to the window's thread. There PassoInicial stops the timer, LogMemo adds lines, and
 * FimVarredura releases the run and starts the timer again. Closing only hides the window unless
 * FecharPrograma is set. The constructor creates every control, so FormCreate can load the
 * settings into them afterwards.
 */
#include "shell/qt/uPrincipal.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "log/PastaLog.h"
#include "platform/Erro.h"
#include "platform/Interrupcao.h"
#include "platform/Sistema.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/qt/Dialogos.h"
#include "shell/qt/Estilo.h"
#include "shell/Formulario.h"
#include "shell/Partida.h"
#include "shell/qt/IndicadorAtividade.h"
#include "shell/qt/SegueFim.h"

using namespace Formulario;

namespace {

// The picker handlers in the order of the folder rows.
constexpr auto CLIQUES = CliquesDasLinhas<TForm1>();

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString U(const char* s) { return QString::fromUtf8(s); }

void Coloca(QWidget* w, TRet r) { w->setGeometry(r.x, r.y, r.w, r.h); }

// The form's control of that name, named and placed as the form says; gives its caption.
QString Coloca(QWidget* w, const char* nome) {
    // The name must be in the form's table: the assertion checks this in debug builds only, and
    // the pointer is used right after.
    const TControle* c = Formulario::Controle(nome);
    Q_ASSERT(c);
    // Style sheet selectors such as QGroupBox#GroupBox2 find the control by this name.
    w->setObjectName(nome);
    Coloca(w, c->ret);
    return U(c->texto);
}

QToolButton* BotaoGrande(QWidget* pai, const char* nome, const char* imagem) {
    auto* b = new QToolButton(pai);
    b->setText(Coloca(b, nome));
    b->setIcon(Icone(imagem, {LADO_IMAGEM_BOTAO, LADO_IMAGEM_BOTAO}));
    b->setIconSize({LADO_IMAGEM_BOTAO, LADO_IMAGEM_BOTAO});
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFont(FonteCampo());
    // By default a QToolButton takes focus from the Tab key only; this adds the mouse click.
    b->setFocusPolicy(Qt::StrongFocus);
    // The button's own sheet adds just the padding; colours and border still come from the
    // application's sheet.
    b->setStyleSheet(QStringLiteral("QToolButton { padding-top: %1px; }").arg(TOPO_IMAGEM_BOTAO));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The worker's hand-offs

TPonteJanela::TPonteJanela(TForm1* form) : form_(form) {}

// Holds the worker until the window has stopped its timer and started the indicator, so the cycle
// does not go on before the window shows it.
void TPonteJanela::PassoInicial() {
    auto passo = [this] {
        if (form_) form_->PassoInicial();
    };
    // A blocking hand-off from the window's own thread would wait for itself.
    if (QThread::currentThread() == thread()) {
        passo();
        return;
    }
    // The caller sleeps until the window's event loop has run the step, so that loop must be
    // running.
    QMetaObject::invokeMethod(this, passo, Qt::BlockingQueuedConnection);
}

// The line is converted and captured by value because the reference may not outlive the call. The
// worker does not wait; posted calls run in the order sent, so lines keep their order and those of
// one thread come before its FimVarredura.
void TPonteJanela::LinhaLog(const std::string& linha) {
    QString texto = Q(linha);
    QMetaObject::invokeMethod(
        this, [this, texto] {
            if (form_) form_->LogMemo(texto);
        },
        Qt::QueuedConnection);
}

void TPonteJanela::FimVarredura() {
    QMetaObject::invokeMethod(
        this, [this] {
            // The run is released on both paths. With the window gone nobody else would do it, and
            // the next cycle could not start.
            if (form_) form_->FimVarredura();
            else LiberaVarredura();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------

TForm1::TForm1(IDialogos* dialogos, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    // Without a given object the window creates and owns the Qt dialogs. One passed in stays the
    // caller's and must outlive the window.
    if (!dialogos) {
        dialogosProprios_ = std::make_unique<TDialogosQt>();
        dialogos = dialogosProprios_.get();
    }
    dialogos_ = dialogos;
    // The bridge gets no QObject parent, so it is not destroyed along with the window's children;
    // the destructor decides its fate.
    ponte_ = new TPonteJanela(this);
    CriaControles();
}

TForm1::~TForm1() {
    // A cycle still running keeps the bridge: it drops what arrives and releases the flag.
    if (EmExecucao.load() == 0) delete ponte_;
}

IJanelaVarredura& TForm1::Janela() { return *ponte_; }

void TForm1::CriaControles() {
    setObjectName("TForm1");
    setWindowTitle(U(TITULO));
    setWindowIcon(Icone("bandeja2", {16, 16}));
    setFont(FonteBase());
    // The children sit at fixed coordinates, so the window must not change size.
    setFixedSize(LARGURA, ALTURA);

    // Left column: the folders.
    gb_caminhos = new QGroupBox(this);
    gb_caminhos->setTitle(Coloca(gb_caminhos, "gb_caminhos"));

    PageControl1 = new QTabWidget(gb_caminhos);
    Coloca(PageControl1, "PageControl1");
    {
        QStringList titulos;
        for (const auto& a : ABAS) titulos << U(a.titulo);
        // All the titles are measured together, as they share one row. With the scroll buttons off
        // below, narrowing the font is what keeps them all in reach.
        PageControl1->tabBar()->setFont(CabeNaLargura(FonteRotulo(), titulos, LARGURA_TITULOS_ABAS));
        PageControl1->setUsesScrollButtons(false);
    }

    std::array<QWidget*, ABAS.size()> paginas{};
    for (size_t a = 0; a < ABAS.size(); ++a) {
        // Created without a parent: addTab hands the page to the tab widget, which then owns it.
        auto* pag = new QWidget;
        pag->setObjectName(ABAS[a].nome);
        PageControl1->addTab(pag, U(ABAS[a].titulo));
        paginas[a] = pag;
    }

    // Tab order: the folders row by row, tab after tab (the table's order), then the rest below.
    const QIcon pasta = Icone("pasta", {LADO_IMAGEM_SELETOR, LADO_IMAGEM_SELETOR});
    QWidget* anterior = PageControl1;
    for (size_t i = 0; i < LINHAS_PASTAS.size(); ++i) {
        const TLinhaPasta& l = LINHAS_PASTAS[i];
        QWidget* pag = paginas[l.aba];

        auto* rotulo = new QLabel(U(l.rotulo), pag);
        rotulo->setObjectName(QStringLiteral("Label_%1").arg(l.chave));
        rotulo->setFont(FonteRotulo());
        Coloca(rotulo, NaLinha(ROTULO_LINHA, i));

        auto* campo = new QLineEdit(pag);
        campo->setObjectName(l.chave);
        campo->setFont(FonteCampo());
        Coloca(campo, NaLinha(CAMPO_LINHA, i));
        // Stored by the key's index, not by the row's place in this loop, so CampoPasta finds it
        // by key and TextoPasta and DefinePasta by that same index.
        camposPastas_[IndiceCampoPasta(l.chave)] = campo;

        auto* botao = new QToolButton(pag);
        botao->setObjectName(l.botao);
        botao->setIcon(pasta);
        botao->setIconSize({LADO_IMAGEM_SELETOR, LADO_IMAGEM_SELETOR});
        botao->setToolTip(U(DICA_SELETOR));
        Coloca(botao, NaLinha(SELETOR_LINHA, i));
        botao->setFocusPolicy(Qt::StrongFocus);
        // Handler i belongs to row i: CLIQUES and LINHAS_PASTAS must keep the same order, or a
        // button would fill another row's field.
        connect(botao, &QToolButton::clicked, this, CLIQUES[i]);

        // Each pair hooks on to the previous button: tabs, field 0, button 0, field 1, button 1
        // and so on. The last button is left in `anterior` for the controls below.
        setTabOrder(anterior, campo);
        setTabOrder(campo, botao);
        anterior = botao;
    }
    PageControl1->setCurrentIndex(int(ABA_INICIAL));

    // Left column, below the folders.
    Label14 = new QLabel(this);
    Label14->setText(Coloca(Label14, "Label14"));
    Label14->setFont(FonteRotulo());

    Edit1 = new QLineEdit(this);
    Coloca(Edit1, "Edit1");
    Edit1->setFont(FonteCampo());

    Label18 = new QLabel(this);
    Label18->setText(Coloca(Label18, "Label18"));
    Label18->setFont(FonteRotulo());

    Edit2 = new QLineEdit(this);
    Coloca(Edit2, "Edit2");
    Edit2->setFont(FonteCampo());
    // Masks only the display; text() still gives the real characters, which TextoChave returns.
    Edit2->setEchoMode(QLineEdit::Password);
    Edit2->setPlaceholderText(U(DICA_CHAVE));

    Image1 = new QLabel(this);
    Coloca(Image1, "Image1");
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->setStyleSheet(QStringLiteral("background: transparent;"));
    // The label's size is already the form's, set by Coloca above; the logo is rendered for
    // exactly that size.
    Image1->setPixmap(Imagem("logo", Image1->size()));

    chkIniciarWindows = new QCheckBox(this);
    chkIniciarWindows->setText(Coloca(chkIniciarWindows, "chkIniciarWindows"));
    // Measures the caption just set, so setText has to come first.
    chkIniciarWindows->setFont(CabeNaLargura(FonteCampo(), {chkIniciarWindows->text()}, LARGURA_TEXTO_CAIXA));

    ActivityIndicator1 = new TIndicadorAtividade(this);
    Coloca(ActivityIndicator1, "ActivityIndicator1");

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setTitle(Coloca(GroupBox2, "GroupBox2"));
    // Takes away the top margin that the application's sheet gives group boxes, for this box
    // alone.
    GroupBox2->setStyleSheet(QStringLiteral("QGroupBox#GroupBox2 { margin-top: 0px; }"));
    Button1 = BotaoGrande(GroupBox2, "Button1", "executar");
    Button2 = BotaoGrande(GroupBox2, "Button2", "apagar");
    Button3 = BotaoGrande(GroupBox2, "Button3", "log");
    Button12 = BotaoGrande(GroupBox2, "Button12", "gravar");
    connect(Button1, &QToolButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QToolButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QToolButton::clicked, this, &TForm1::Button3Click);
    connect(Button12, &QToolButton::clicked, this, &TForm1::Button12Click);

    // Right column: the log view. The layout sets it below the caption's band, which is
    // the style's, with the form's margin all round.
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setTitle(Coloca(GroupBox1, "GroupBox1"));
    auto* lay = new QVBoxLayout(GroupBox1);
    const int margem = Formulario::Controle("Memo1")->ret.x;
    lay->setContentsMargins(margem, margem, margem, margem);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Past this count the oldest lines are dropped, so a window left open for long does not grow
    // without end.
    Memo1->setMaximumBlockCount(LINHAS_LOG_MAX);
    Memo1->setFont(FonteBase());
    new TSegueFim(Memo1);
    lay->addWidget(Memo1);

    // Tab order after the folders: URL, key, option, buttons, log.
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, chkIniciarWindows, Button1, Button2,
                                                       Button3, Button12, Memo1}) {
        setTabOrder(anterior, w);
        anterior = w;
    }

    // The timer runs from the window's creation.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(INTERVALO_TIMER1_MS);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    // Notification-area icon, its menu and its two-picture animation.
    quadros_[0] = Icone("bandeja1", {16, 16});
    quadros_[1] = Icone("bandeja2", {16, 16});
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Sair1 = PopupMenu1->addAction(U(MENU_SAIR));
    Sair1->setObjectName("Sair1");
    connect(Sair1, &QAction::triggered, this, &TForm1::Sair1Click);

    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName("TrayIcon1");
    TrayIcon1->setIcon(quadros_[quadro_]);
    TrayIcon1->setToolTip(U(TITULO));
    TrayIcon1->setContextMenu(PopupMenu1);
    // A single or double click brings the window back; the right click is left to the context
    // menu.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) TrayIcon1Click();
    });

    TimerBandeja = new QTimer(this);
    TimerBandeja->setObjectName("TimerBandeja");
    TimerBandeja->setInterval(INTERVALO_BANDEJA_MS);
    // Only connected here: ApplicationEvents1Minimize starts this timer the first time it hides
    // the window.
    connect(TimerBandeja, &QTimer::timeout, this, &TForm1::AlternaQuadroBandeja);
}

QLineEdit* TForm1::CampoPasta(const std::string& chave) const { return camposPastas_[IndiceCampoPasta(chave)]; }

// ---------------------------------------------------------------------------------------
// Start-up, window and icon

void TForm1::FormCreate() {
    try {
        // Start-up gets its four actions as callbacks: write a log line, hide the window, load the
        // settings and run a cycle. An exception from them ends in an error box, and the window
        // carries on.
        ExecutaPartida({[this](const std::string& linha) { LogMemo(Q(linha)); }, [this] { HideToTrayIcon(); },
                        [this] { carregaConfiguracao(); }, [this] { execute(); }});
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
    // A main window that is minimised when the message loop starts minimises the
    // application once more, which switches the icon's animation on.
    QTimer::singleShot(0, this, [this] {
        // Looked at only once the event loop runs, when start-up has already shown or hidden the
        // window.
        if (!isVisible() || isMinimized()) ApplicationEvents1Minimize();
    });
}

void TForm1::HideToTrayIcon() {
    // Without a notification area a hidden window could not be brought back, so it is minimised
    // instead.
    if (!BandejaDisponivel()) {
        showMinimized();
        return;
    }
    hide();
    // Set after hide() on purpose: changeEvent ignores a window that is not visible, so this
    // change does not schedule another minimise.
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->setVisible(true);
}

void TForm1::ApplicationEvents1Minimize() {
    if (!BandejaDisponivel()) return;  // minimised in the task bar is the only way back
    HideToTrayIcon();
    // The animation starts once, and later minimises leave the timer alone. Hiding through
    // closeEvent does not come here, so it does not start the animation by itself.
    if (!animacaoLigada_) {
        animacaoLigada_ = true;
        TimerBandeja->start();
    }
}

void TForm1::ShowFromTrayIcon() {
    TrayIcon1->setVisible(false);
    // The minimised state set while hiding has to go before show(), or the window would come back
    // minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Centred on the first showing only; afterwards the window returns to where the user left it.
    // The available geometry leaves out the desktop's panels.
    if (!jaMostrada_) {
        jaMostrada_ = true;
        if (QScreen* tela = QGuiApplication::primaryScreen()) {
            QRect r = tela->availableGeometry();
            move(r.center() - QPoint(width() / 2, height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void TForm1::TrayIcon1Click() { ShowFromTrayIcon(); }

void TForm1::AlternaQuadroBandeja() {
    // The timer keeps ticking while the window is open, but the picture changes only while the
    // icon is shown.
    if (!TrayIcon1->isVisible()) return;
    quadro_ = 1 - quadro_;
    TrayIcon1->setIcon(quadros_[quadro_]);
}

void TForm1::Sair1Click() {
    // Ends the message loop without a close request; the entry point ends the process
    // at once, without waiting for a cycle that is running, whose waits give up meanwhile.
    PedeInterrupcao();
    QCoreApplication::quit();
}

void TForm1::SessaoTerminando() {
    // Refusing the close at the end of the session would hold up the user's log-out.
    FecharPrograma = true;
}

// A close request hides the window and the program keeps running. It is accepted only after
// SessaoTerminando has set the flag.
void TForm1::closeEvent(QCloseEvent* e) {
    if (FecharPrograma) {
        e->accept();
        return;
    }
    e->ignore();
    HideToTrayIcon();
}

void TForm1::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Put off to the next turn of the event loop, so the window is not hidden in the middle of its
    // own state change.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &TForm1::ApplicationEvents1Minimize);
}

void TForm1::ErroGeral(const std::exception& e) { dialogos_->Erro(this, TextoParaCaixa(TextoDoErro(e))); }

// ---------------------------------------------------------------------------------------
// Scan cycle

void TForm1::execute() {
    // A false result means a cycle is already running, and someone who asked for one is told so.
    if (!IniciaVarredura(Janela())) dialogos_->Informacao(this, QString::fromUtf8("Já está executando."));
}

// Unlike execute(), a tick that finds a cycle running is dropped without a message, as nobody
// asked for it.
void TForm1::Timer1Timer() { IniciaVarredura(Janela()); }

void TForm1::Button1Click() { execute(); }

// Touches a widget and a timer of the window's thread, so the worker reaches it only through the
// bridge. FimVarredura undoes both steps.
void TForm1::PassoInicial() {
    ActivityIndicator1->setAnimate(true);
    Timer1->stop();
}

void TForm1::LogMemo(const QString& linha) { Memo1->appendPlainText(linha); }

void TForm1::FimVarredura() {
    // Released before the timer restarts, so its next tick finds the way free.
    LiberaVarredura();
    ActivityIndicator1->setAnimate(false);
    Timer1->start();  // the next tick comes 30 seconds after this cycle's end
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::carregaConfiguracao() { CarregaNosCampos(*this); }

// The window passes itself: the settings code reads and fills the fields through the small
// accessors below.
void TForm1::Button12Click() { GravaDosCampos(*this); }

// Texts cross this boundary as UTF-8, which is what toStdString and fromStdString use. The index
// is not checked here, so it must be one that IndiceCampoPasta can give.
std::string TForm1::TextoPasta(size_t campo) const { return camposPastas_[campo]->text().toStdString(); }
void TForm1::DefinePasta(size_t campo, const std::string& texto) { camposPastas_[campo]->setText(Q(texto)); }
std::string TForm1::TextoUrl() const { return Edit1->text().toStdString(); }
void TForm1::DefineUrl(const std::string& texto) { Edit1->setText(Q(texto)); }
std::string TForm1::TextoChave() const { return Edit2->text().toStdString(); }
void TForm1::DefineChave(const std::string& texto) { Edit2->setText(Q(texto)); }
bool TForm1::IniciarWindowsMarcado() const { return chkIniciarWindows->isChecked(); }
void TForm1::MarcaIniciarWindows(bool marcado) { chkIniciarWindows->setChecked(marcado); }
void TForm1::Informa(const std::string& mensagem) { dialogos_->Informacao(this, TextoParaCaixa(mensagem)); }

// For any other value the focus stays where it is.
void TForm1::Foca(TFocoGravacao foco) {
    if (foco == TFocoGravacao::Url) Edit1->setFocus();
    else if (foco == TFocoGravacao::Chave) Edit2->setFocus();
}

// The picker opens at the program's own folder, given without its final separator, whatever the
// field holds. Cancelling gives an empty text.
QString TForm1::SelecionaDiretorio() {
    const std::string pasta = PastaExecutavel();
    const std::string inicio(SemSeparadorFinal(pasta));
    return dialogos_->SelecionaPasta(this, U(TITULO_SELETOR), U(BOTAO_SELETOR), Q(inicio));
}

void TForm1::PreenchePasta(const char* chave) {
    const std::string escolhida = Aparado(SelecionaDiretorio().toStdString());
    // An empty text, as after a cancel, leaves the field as it was. A chosen folder changes only
    // the field; Button12Click is what saves it.
    if (!escolhida.empty()) CampoPasta(chave)->setText(Q(escolhida));
}

VENDRILL_DEFINE_SELETORES

// ---------------------------------------------------------------------------------------
// Log files

void TForm1::Button2Click() {
    // Each file that could not be deleted gets its own box. The view is cleared afterwards even
    // when some files remain.
    for (const std::string& arquivo : ApagaArquivosDeLog())
        dialogos_->Informacao(this, QString::fromUtf8("Não consegui excluir ") + Q(arquivo));
    Memo1->clear();
}

void TForm1::Button3Click() {
    // Before the log folder exists the click does nothing; the folder is not created here.
    if (PastaLogExiste()) dialogos_->AbrirPasta(Q(PastaLog()));
}
