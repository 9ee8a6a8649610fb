/*
 * Builds the agent's main window in code and ties together its settings fields, its log view, its
 * notification-area icon and the scan cycle. A cycle starts from start-up, Button1 or Timer1. Its
 * worker reports through TPonteJanela, which moves each report to the window's thread, where the
 * indicator, the timer and the log view are changed. The timer stands still from a cycle's first
 * step to its end, and the running flag is released there. Settings travel between the controls
 * and the settings file through a TCamposConfiguracao, whose folders share one index order with
 * camposPastas_. Closing or minimising only hides the window until the session ends.
 */
#include "shell/uPrincipal.h"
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
#include <filesystem>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "platform/Sistema.h"
#include "scan/Processa.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/Dialogos.h"
#include "shell/Estilo.h"
#include "shell/Formulario.h"
#include "shell/IndicadorAtividade.h"
#include "shell/SegueFim.h"

namespace fs = std::filesystem;

namespace {

// The tabs in the order they stand; the captions are those of the settings table.
struct TAba {
    // Object name of the page; TLinhaPasta::aba must repeat it exactly, because rows are matched
    // to tabs by this text.
    const char* nome;
    const char* titulo;
};
constexpr std::array<TAba, 5> ABAS{{
    {"TabSheet1", "Config. NFCe"},
    {"TabSheet2", "Config. NFe"},
    {"TabSheet5", "Config. NFSe"},
    {"TabSheet4", "Config. MDFe"},
    {"TabSheet3", "Config. CTe"},
}};
constexpr int ABA_INICIAL = 4;  // "Config. CTe"

// One row of a folder tab: its settings key (also the field's name), its tab page, its
// picker button and the handler the button runs. The label comes from the settings table.
struct TLinhaPasta {
    // Must be a key that IndiceCampoPasta knows, since the field is stored at the index it
    // returns.
    const char* chave;
    const char* aba;    // object name of the tab page
    const char* botao;  // object name of the picker button
    // Member pointer, so one loop can connect every picker button; the handler has to fill the
    // field of this same key.
    void (TForm1::*clique)();
};
// The sixteen rows, tab by tab in the order the tabs stand, top to bottom in each tab.
const std::array<TLinhaPasta, 16> LINHAS_PASTAS{{
    {"nfenfce_upload_xml_2", "TabSheet1", "SpeedButton1", &TForm1::btn_nfce_xmlClick},
    {"events_upload_nfenfce_xml_2", "TabSheet1", "SpeedButton2", &TForm1::btn_nfce_cancelClick},
    {"inutilization_upload_nfenfce_xml_2", "TabSheet1", "SpeedButton3", &TForm1::btn_nfce_inutiliClick},
    {"nfenfce_upload_xml_1", "TabSheet2", "SpeedButton4", &TForm1::btn_nfe_xmlClick},
    {"events_upload_nfenfce_xml_1", "TabSheet2", "SpeedButton5", &TForm1::btn_nfe_cancelClick},
    {"inutilization_upload_nfenfce_xml_1", "TabSheet2", "SpeedButton6", &TForm1::btn_nfe_inutiliClick},
    {"nfe_upload_xml_1", "TabSheet2", "SpeedButton7", &TForm1::btn_nfe_entradaClick},
    {"nfse_upload_xml", "TabSheet5", "SpeedButton15", &TForm1::btn_nfse_xmlClick},
    {"nfse_upload_xml_2", "TabSheet5", "SpeedButton16", &TForm1::btn_nfse_xml_2Click},
    {"mdfe_upload_xml", "TabSheet4", "SpeedButton13", &TForm1::btn_mdfe_xmlClick},
    {"events_upload_mdfe_xml", "TabSheet4", "SpeedButton14", &TForm1::btn_mdfe_eventosClick},
    {"cte_upload_xml", "TabSheet3", "SpeedButton8", &TForm1::btn_cte_xmlClick},
    {"events_upload_cte_xml_1", "TabSheet3", "SpeedButton9", &TForm1::btn_cte_cancelClick},
    {"events_upload_cte_xml_2", "TabSheet3", "SpeedButton11", &TForm1::btn_cte_cartaClick},
    {"inutilization_upload_cte_xml", "TabSheet3", "SpeedButton10", &TForm1::btn_cte_inutiliClick},
    {"events_upload_cte_xml_3", "TabSheet3", "SpeedButton12", &TForm1::btn_cte_eventosClick},
}};

// Rows inside a tab.
constexpr int LINHA_TOPO = 12;
// A row takes 43 of these 50 pixels: the field starts 18 below the label's top and is 25 high,
// which leaves a gap of 7 before the next label.
constexpr int LINHA_PASSO = 50;
constexpr int LINHA_ESQ = 16;
constexpr int CAMPO_DESCE = 18;

// The log view keeps its most recent lines: a cycle appends dozens every 30 seconds and
// the agent runs for months.
constexpr int LINHAS_LOG_MAX = 10000;

// Walks the settings table and compares as std::string, because == on two char pointers would
// compare addresses. A key that is not in the table still yields a valid pointer, never null.
const char* RotuloDaChave(const char* chave) {
    for (const auto& p : PASTAS_CONFIG)
        if (std::string(p.chave) == chave) return p.rotulo;
    return "";
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Makes one of the four captioned picture buttons, all 100 by 65. The parent widget owns the
// result, so callers keep a plain pointer and don't delete it.
QToolButton* BotaoGrande(QWidget* pai, const char* nome, const char* texto, const char* imagem,
                         int x, int y) {
    auto* b = new QToolButton(pai);
    b->setObjectName(nome);
    b->setText(QString::fromUtf8(texto));
    b->setIcon(Icone(imagem, {32, 32}));
    b->setIconSize({32, 32});
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFont(FonteCampo());
    b->setFocusPolicy(Qt::StrongFocus);
    b->setGeometry(x, y, 100, 65);
    // The picture stands 3 pixels below the button's top edge.
    b->setStyleSheet(QStringLiteral("QToolButton { padding-top: 3px; }"));
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The worker's hand-offs

TPonteJanela::TPonteJanela(TForm1* form) : form_(form) {}

// Holds the worker until the window has switched the indicator on and stopped the timer, so the
// cycle's work can't run ahead of that step. The worker waits as long as the window's thread is
// busy.
void TPonteJanela::PassoInicial() {
    auto passo = [this] {
        if (form_) form_->PassoInicial();
    };
    // A blocking hand-off from the window's own thread would wait for itself.
    if (QThread::currentThread() == thread()) {
        // Taken when the caller is already on the window's thread; the step is then done before
        // the return, just as with the blocking call.
        passo();
        return;
    }
    QMetaObject::invokeMethod(this, passo, Qt::BlockingQueuedConnection);
}

// Doesn't wait for the window. The text is converted first and captured by value, because the
// worker's string may be gone by the time the queued call runs.
void TPonteJanela::LinhaLog(const std::string& linha) {
    QString texto = Q(linha);
    QMetaObject::invokeMethod(
        this, [this, texto] {
            if (form_) form_->LogMemo(texto);
        },
        Qt::QueuedConnection);
}

// Queued to the same object as the log lines, and Qt delivers such calls in posting order, so the
// lines a worker sent before the end are shown before the window handles the end. Without a window
// the flag is released here, otherwise TForm1::FimVarredura does it; it is never done twice for
// one call.
void TPonteJanela::FimVarredura() {
    QMetaObject::invokeMethod(
        this, [this] {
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
    // Only boxes made here belong to the window. An object passed in stays the caller's and has to
    // outlive the form, which keeps a plain pointer to it.
    if (!dialogos) {
        dialogosProprios_ = std::make_unique<TDialogosQt>();
        dialogos = dialogosProprios_.get();
    }
    dialogos_ = dialogos;
    // The bridge gets the form as a pointer to watch, not as its Qt parent, so destroying the
    // window doesn't delete it. It has to exist before Timer1 can tick, as Janela() dereferences
    // it.
    ponte_ = new TPonteJanela(this);
    CriaControles();
}

TForm1::~TForm1() {
    // A cycle still running keeps the bridge: it drops what arrives and releases the flag.
    if (EmExecucao.load() == 0) delete ponte_;
}

// Hands out the bridge instead of the form, so what a worker holds stays valid after the form is
// destroyed during a cycle.
IJanelaVarredura& TForm1::Janela() { return *ponte_; }

// Runs once, from the constructor. Positions are fixed pixels inside a window of fixed size, so a
// changed width or height has to be carried through to the neighbouring controls by hand. Controls
// get a parent in the form's tree, which deletes them with the window.
void TForm1::CriaControles() {
    setObjectName("TForm1");
    setWindowTitle(QString::fromUtf8(Formulario::TITULO));
    setWindowIcon(Icone("bandeja2", {16, 16}));
    setFont(FonteBase());
    setFixedSize(1132, 640);

    // Left column: the folders.
    gb_caminhos = new QGroupBox(QStringLiteral("Caminhos"), this);
    gb_caminhos->setObjectName("gb_caminhos");
    gb_caminhos->setGeometry(8, 9, 465, 337);

    PageControl1 = new QTabWidget(gb_caminhos);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(11, 22, 439, 299);
    {
        // Each tab adds its padding (5 + 5), its border (2) and its gap (1) to its caption.
        QStringList titulos;
        for (const auto& a : ABAS) titulos << QString::fromUtf8(a.titulo);
        // With five tabs this is 5 * 13 + 6 = 71, so the captions together have 439 - 71 = 368
        // pixels. The font is fitted to that because the scroll buttons are switched off below,
        // and tabs that didn't fit would have no other way to be reached by mouse.
        const int folga = int(ABAS.size()) * (10 + 2 + 1) + 6;
        PageControl1->tabBar()->setFont(CabeNaLargura(FonteRotulo(), titulos, 439 - folga));
        PageControl1->setUsesScrollButtons(false);
    }

    std::array<QWidget*, ABAS.size()> paginas{};
    for (size_t a = 0; a < ABAS.size(); ++a) {
        // Made without a parent; addTab puts the page under the tab widget, which then owns it.
        // This must come before the rows, because setTabOrder needs widgets of the same window.
        auto* pag = new QWidget;
        pag->setObjectName(ABAS[a].nome);
        PageControl1->addTab(pag, QString::fromUtf8(ABAS[a].titulo));
        paginas[a] = pag;
    }

    // Tab order: the folders row by row, tab after tab (the table's order), then the rest below.
    const QIcon pasta = Icone("pasta", {16, 16});
    // Rows placed so far on each page. It starts at zero and is raised as each row is laid out, so
    // the table's order alone decides the vertical position.
    std::array<int, ABAS.size()> linhaNaAba{};
    QWidget* anterior = PageControl1;
    for (const auto& l : LINHAS_PASTAS) {
        // The search has no upper bound: it relies on each row naming a page listed in ABAS. A new
        // row with an unknown page name would read past the array's end.
        size_t a = 0;
        while (std::string(ABAS[a].nome) != l.aba) ++a;
        QWidget* pag = paginas[a];
        // The third row of a page has count 2, so its label stands at 12 + 50 * 2 = 112 and its
        // field at 112 + 18 = 130.
        const int y = LINHA_TOPO + LINHA_PASSO * linhaNaAba[a]++;

        auto* rotulo = new QLabel(QString::fromUtf8(RotuloDaChave(l.chave)), pag);
        rotulo->setObjectName(QStringLiteral("Label_%1").arg(l.chave));
        rotulo->setFont(FonteRotulo());
        rotulo->setGeometry(LINHA_ESQ, y, 337, 17);

        auto* campo = new QLineEdit(pag);
        campo->setObjectName(l.chave);
        campo->setFont(FonteCampo());
        campo->setGeometry(LINHA_ESQ, y + CAMPO_DESCE, 337, 25);
        // Stored by key and not by loop position, since the visual order of the rows need not be
        // the order in which settings are loaded and saved.
        camposPastas_[IndiceCampoPasta(l.chave)] = campo;

        auto* botao = new QToolButton(pag);
        botao->setObjectName(l.botao);
        botao->setIcon(pasta);
        botao->setIconSize({16, 16});
        botao->setToolTip(QString::fromUtf8("Selecione o Diretório"));
        // The button starts 5 pixels right of the field, at 16 + 337 + 5 = 358, and has the
        // field's height.
        botao->setGeometry(LINHA_ESQ + 337 + 5, y + CAMPO_DESCE, 32, 25);
        botao->setFocusPolicy(Qt::StrongFocus);
        connect(botao, &QToolButton::clicked, this, l.clique);

        // Chains field, then button, then the next row's field; anterior carries the last link
        // over to the controls below the tabs.
        setTabOrder(anterior, campo);
        setTabOrder(campo, botao);
        anterior = botao;
    }
    PageControl1->setCurrentIndex(ABA_INICIAL);

    // Left column, below the folders.
    Label14 = new QLabel(QStringLiteral("URL do Painel PHP"), this);
    Label14->setObjectName("Label14");
    Label14->setFont(FonteRotulo());
    Label14->setGeometry(19, 352, 200, 17);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setFont(FonteCampo());
    Edit1->setGeometry(16, 373, 447, 25);

    Label18 = new QLabel(QStringLiteral("Chave do Contador"), this);
    Label18->setObjectName("Label18");
    Label18->setFont(FonteRotulo());
    Label18->setGeometry(19, 408, 200, 17);

    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setFont(FonteCampo());
    Edit2->setGeometry(16, 429, 447, 25);
    // Only the display is masked. text() still returns the key itself, and that is what
    // Button12Click passes on to be saved.
    Edit2->setEchoMode(QLineEdit::Password);
    Edit2->setPlaceholderText(QString::fromUtf8("Chave do contador (usuário) cadastrado la no painel."));

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(8, 463, 179, 70);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAttribute(Qt::WA_TranslucentBackground);
    Image1->setStyleSheet(QStringLiteral("background: transparent;"));
    Image1->setPixmap(Imagem("logo", {179, 70}));

    chkIniciarWindows = new QCheckBox(QStringLiteral("Iniciar com Windows "), this);
    chkIniciarWindows->setObjectName("chkIniciarWindows");
    chkIniciarWindows->setFont(
        CabeNaLargura(FonteCampo(), {chkIniciarWindows->text()}, 144 - 13 - 5 - 2));
    chkIniciarWindows->setGeometry(201, 489, 144, 17);

    ActivityIndicator1 = new TIndicadorAtividade(this);
    ActivityIndicator1->setObjectName("ActivityIndicator1");
    ActivityIndicator1->setGeometry(382, 466, 48, 48);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(8, 536, 465, 94);
    // The selector names this one box, so the title margin is removed here while the boxes that do
    // have a title keep theirs.
    GroupBox2->setStyleSheet(QStringLiteral("QGroupBox#GroupBox2 { margin-top: 0px; }"));
    Button1 = BotaoGrande(GroupBox2, "Button1", "Executar Sync.", "executar", 23, 15);
    Button2 = BotaoGrande(GroupBox2, "Button2", "Apagar Log", "apagar", 129, 16);
    Button3 = BotaoGrande(GroupBox2, "Button3", "Log.txt", "log", 235, 16);
    Button12 = BotaoGrande(GroupBox2, "Button12", "Gravar Config.", "gravar", 341, 16);
    connect(Button1, &QToolButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QToolButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QToolButton::clicked, this, &TForm1::Button3Click);
    connect(Button12, &QToolButton::clicked, this, &TForm1::Button12Click);

    // Right column: the log view.
    GroupBox1 = new QGroupBox(QStringLiteral("Log."), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(484, 8, 639, 622);
    auto* lay = new QVBoxLayout(GroupBox1);
    lay->setContentsMargins(5, 5, 5, 5);
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Past this count the document drops its oldest lines by itself, so LogMemo can append without
    // any trimming.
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
    // Milliseconds. PassoInicial stops the timer and FimVarredura starts it anew, so this is the
    // pause between cycles and not the distance between their starts.
    Timer1->setInterval(30000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    // Notification-area icon, its menu and its two-picture animation.
    quadros_[0] = Icone("bandeja1", {16, 16});
    quadros_[1] = Icone("bandeja2", {16, 16});
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Sair1 = PopupMenu1->addAction(QStringLiteral("Sair"));
    Sair1->setObjectName("Sair1");
    connect(Sair1, &QAction::triggered, this, &TForm1::Sair1Click);

    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName("TrayIcon1");
    // quadro_ starts at 1, so the icon first shows the same picture as the window's own icon.
    TrayIcon1->setIcon(quadros_[quadro_]);
    TrayIcon1->setToolTip(QString::fromUtf8(Formulario::TITULO));
    TrayIcon1->setContextMenu(PopupMenu1);
    // Accepts a single or a double click. Should one gesture report both, the second call merely
    // brings the window forward again. The context click is left to the menu set above.
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) TrayIcon1Click();
    });

    TimerBandeja = new QTimer(this);
    TimerBandeja->setObjectName("TimerBandeja");
    // Only prepared here; ApplicationEvents1Minimize starts it the first time the window goes to
    // the icon that way.
    TimerBandeja->setInterval(1000);
    connect(TimerBandeja, &QTimer::timeout, this, &TForm1::AlternaQuadroBandeja);
}

QLineEdit* TForm1::CampoPasta(const std::string& chave) const { return camposPastas_[IndiceCampoPasta(chave)]; }

// ---------------------------------------------------------------------------------------
// Start-up, window and icon

void TForm1::FormCreate() {
    try {
        TLog::GetInstance()->INFO("TForm1.FormCreate", "INICIANDO APLICAÇÃO");
        // Called directly, without the bridge, as start-up already runs on the window's thread.
        LogMemo(Q(Carimbo() + " - Iniciando a Aplicação."));
        LogMemo(QString());
        HideToTrayIcon();
        LerBancoLocal();
        carregaConfiguracao();
        execute();
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
    // A main window that is minimised when the message loop starts minimises the
    // application once more, which switches the icon's animation on.
    QTimer::singleShot(0, this, [this] {
        // Runs once the message loop is going. A window that was brought up in the meantime is
        // left on screen.
        if (!isVisible() || isMinimized()) ApplicationEvents1Minimize();
    });
}

void TForm1::HideToTrayIcon() {
    if (!BandejaDisponivel()) {
        // The resulting state change leads through changeEvent to ApplicationEvents1Minimize,
        // which returns at once when there is no notification area, so the two don't call each
        // other endlessly.
        showMinimized();
        return;
    }
    // Hidden before the minimised state is set: changeEvent reacts only to a visible window, so
    // this order keeps it from scheduling another minimise.
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->setVisible(true);
}

void TForm1::ApplicationEvents1Minimize() {
    if (!BandejaDisponivel()) return;  // minimised in the task bar is the only way back
    HideToTrayIcon();
    // The flag is never cleared again, so the animation timer is started once and keeps running
    // while the window is open; AlternaQuadroBandeja then does nothing.
    if (!animacaoLigada_) {
        animacaoLigada_ = true;
        TimerBandeja->start();
    }
}

void TForm1::ShowFromTrayIcon() {
    TrayIcon1->setVisible(false);
    // Clears only the minimised bit, so other states such as maximised survive. Without it show()
    // would bring the window up minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    // Centred on the first showing only; later the window returns to where the user left it.
    if (!jaMostrada_) {
        jaMostrada_ = true;
        if (QScreen* tela = QGuiApplication::primaryScreen()) {
            QRect r = tela->availableGeometry();
            // For a free area of 1920 by 1040 at the origin the centre is (959, 519); less half of
            // 1132 by 640, that is (566, 320), the window goes to (393, 199).
            move(r.center() - QPoint(width() / 2, height() / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void TForm1::TrayIcon1Click() { ShowFromTrayIcon(); }

void TForm1::AlternaQuadroBandeja() {
    // The timer also ticks while the window is open and the icon is hidden. Returning here keeps
    // the current picture for the next time the icon appears.
    if (!TrayIcon1->isVisible()) return;
    // Swaps 0 and 1, the two indexes of quadros_.
    quadro_ = 1 - quadro_;
    TrayIcon1->setIcon(quadros_[quadro_]);
}

void TForm1::Sair1Click() {
    // Ends the message loop without a close request; the entry point ends the process
    // at once, without waiting for a cycle that is running.
    QCoreApplication::quit();
}

void TForm1::SessaoTerminando() {
    // Refusing the close at the end of the session would hold up the user's log-out.
    FecharPrograma = true;
}

// The title bar's close button ends up here and just hides the window, so the agent goes on
// scanning. Sair1Click ends the program by another path and doesn't depend on this flag.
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
    // Left until the event has been handled, because hiding the window and setting its state from
    // inside its own state change would nest one change in another. The visibility test skips the
    // change that HideToTrayIcon makes itself.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &TForm1::ApplicationEvents1Minimize);
}

void TForm1::ErroGeral(const std::exception& e) { dialogos_->Erro(this, TextoParaCaixa(TextoDoErro(e))); }

// ---------------------------------------------------------------------------------------
// Scan cycle

void TForm1::execute() {
    // A cycle asked for explicitly gets an answer when one is already running; the timer's request
    // does not.
    if (!IniciaVarredura(Janela())) dialogos_->Informacao(this, QString::fromUtf8("Já está executando."));
}

// The result is dropped on purpose: a tick during a running cycle is no news to the user, and a
// later tick tries again.
void TForm1::Timer1Timer() { IniciaVarredura(Janela()); }

void TForm1::Button1Click() { execute(); }

void TForm1::PassoInicial() {
    ActivityIndicator1->setAnimate(true);
    // Stopped for the length of the cycle, so a long one doesn't collect useless ticks.
    Timer1->stop();
}

void TForm1::LogMemo(const QString& linha) { Memo1->appendPlainText(linha); }

void TForm1::FimVarredura() {
    // The end of the cycle for the whole program: from here on IniciaVarredura can accept a new
    // request. It comes before the timer is started again.
    LiberaVarredura();
    ActivityIndicator1->setAnimate(false);
    Timer1->start();  // the next tick comes 30 seconds after this cycle's end
}

// ---------------------------------------------------------------------------------------
// Settings

void TForm1::carregaConfiguracao() {
    TCamposConfiguracao c;
    // Captures c by reference, so it shows whatever the structure holds when it is called, after a
    // complete load or after one that broke off.
    auto mostraPastas = [&] {
        // The same index means the same folder in both arrays; their order must stay in step or
        // paths would land in the wrong fields.
        for (size_t i = 0; i < c.pastas.size(); ++i) camposPastas_[i]->setText(Q(c.pastas[i]));
    };
    try {
        CarregaConfiguracao(ArquivoConfiguracao(), c);
    } catch (...) {
        // After a failed load the folders are still put on screen, while URL, key and start option
        // keep their present contents. The error then goes on to the caller, and FormCreate shows
        // it.
        mostraPastas();
        throw;
    }
    mostraPastas();
    Edit1->setText(Q(c.url));
    Edit2->setText(Q(c.chave));
    chkIniciarWindows->setChecked(c.iniciarWindows);
}

void TForm1::Button12Click() {
    try {
        TCamposConfiguracao c;
        // Reads the fields in the index order that carregaConfiguracao uses to fill them. Tabs
        // that are not in front are read too.
        for (size_t i = 0; i < c.pastas.size(); ++i) c.pastas[i] = camposPastas_[i]->text().toStdString();
        c.url = Edit1->text().toStdString();
        c.chave = Edit2->text().toStdString();
        c.iniciarWindows = chkIniciarWindows->isChecked();

        TResultadoGravacao r = GravaConfiguracao(ArquivoConfiguracao(), c);
        // Shows the address in the form the save returned it. This is tested apart from the focus,
        // so an accepted URL is updated even when the key is the field that needs attention.
        if (r.urlAceita) Edit1->setText(Q(r.url));
        dialogos_->Informacao(this, TextoParaCaixa(r.mensagem));
        // With any other value the focus stays where it was.
        if (r.foco == TFocoGravacao::Url) Edit1->setFocus();
        else if (r.foco == TFocoGravacao::Chave) Edit2->setFocus();
    } catch (const std::exception& e) {
        ErroGeral(e);
    }
}

// Opens at the program's own folder each time, whatever path the row's field holds now.
QString TForm1::SelecionaDiretorio() {
    const std::string pasta = PastaExecutavel();
    const std::string inicio(Formulario::SemSeparadorFinal(pasta));
    return dialogos_->SelecionaPasta(this, QString::fromUtf8("Selecione o Diretório"),
                                     QStringLiteral("Selecione"), Q(inicio));
}

void TForm1::PreenchePasta(const char* chave) {
    // A cancelled dialog or a name of blanks only gives an empty text here, and the field then
    // keeps its old path. A chosen path is only put on screen; Button12Click is what saves it.
    const std::string escolhida = Aparado(SelecionaDiretorio().toStdString());
    if (!escolhida.empty()) CampoPasta(chave)->setText(Q(escolhida));
}

// These handlers differ only in the key. Each key has to equal the one in its LINHAS_PASTAS row:
// the compiler can't check it, and a mismatch would fill another row's field.
void TForm1::btn_nfce_xmlClick() { PreenchePasta("nfenfce_upload_xml_2"); }
void TForm1::btn_nfce_cancelClick() { PreenchePasta("events_upload_nfenfce_xml_2"); }
void TForm1::btn_nfce_inutiliClick() { PreenchePasta("inutilization_upload_nfenfce_xml_2"); }
// In the nfenfce keys the ending tells the tab, _1 for NFe and _2 for NFCe. In the CTe event keys
// below it tells three rows of the same tab apart.
void TForm1::btn_nfe_xmlClick() { PreenchePasta("nfenfce_upload_xml_1"); }
void TForm1::btn_nfe_cancelClick() { PreenchePasta("events_upload_nfenfce_xml_1"); }
void TForm1::btn_nfe_inutiliClick() { PreenchePasta("inutilization_upload_nfenfce_xml_1"); }
void TForm1::btn_nfe_entradaClick() { PreenchePasta("nfe_upload_xml_1"); }
void TForm1::btn_nfse_xmlClick() { PreenchePasta("nfse_upload_xml"); }
void TForm1::btn_nfse_xml_2Click() { PreenchePasta("nfse_upload_xml_2"); }
void TForm1::btn_mdfe_xmlClick() { PreenchePasta("mdfe_upload_xml"); }
void TForm1::btn_mdfe_eventosClick() { PreenchePasta("events_upload_mdfe_xml"); }
void TForm1::btn_cte_xmlClick() { PreenchePasta("cte_upload_xml"); }
void TForm1::btn_cte_cancelClick() { PreenchePasta("events_upload_cte_xml_1"); }
void TForm1::btn_cte_cartaClick() { PreenchePasta("events_upload_cte_xml_2"); }
void TForm1::btn_cte_inutiliClick() { PreenchePasta("inutilization_upload_cte_xml"); }
void TForm1::btn_cte_eventosClick() { PreenchePasta("events_upload_cte_xml_3"); }

// ---------------------------------------------------------------------------------------
// Log files

// The log folder, without creating it: a missing folder means nothing to delete or show.
static std::string PastaLog() { return PastaExecutavel() + "LOG/"; }

// Deletes the files directly inside the log folder and then empties the view. With no such folder
// the iterator starts at its end with ec set, so only the view is cleared.
void TForm1::Button2Click() {
    const std::string pasta = PastaLog();
    std::error_code ec;
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        // Separate from ec, which controls the loop: a file that can't be deleted is reported and
        // the walk goes on to the next one.
        std::error_code e2;
        // Subfolders and their contents are left alone.
        if (it->is_directory(e2)) continue;
        fs::remove(it->path(), e2);
        if (e2)
            dialogos_->Informacao(this, QString::fromUtf8("Não consegui excluir ") +
                                            Q(pasta + it->path().filename().string()));
    }
    // Done even if some files could not be deleted.
    Memo1->clear();
}

void TForm1::Button3Click() {
    const std::string pasta = PastaLog();
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so the button does nothing when
    // the folder is missing.
    if (fs::is_directory(pasta, ec)) dialogos_->AbrirPasta(Q(pasta));
}
