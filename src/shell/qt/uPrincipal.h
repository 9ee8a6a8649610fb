#pragma once
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include "scan/JanelaVarredura.h"
#include "settings/TiposDocumento.h"
#include "shell/CamposFormulario.h"
#include "shell/Seletores.h"

class IDialogos;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class TIndicadorAtividade;
class TForm1;

// The scan worker's view of the window. Lives on the window's thread and outlives the
// window while a cycle still holds it, so a worker never reaches a destroyed window.
class TPonteJanela : public QObject, public IJanelaVarredura {
public:
    explicit TPonteJanela(TForm1* form);
    void PassoInicial() override;
    void LinhaLog(const std::string& linha) override;
    void FimVarredura() override;

private:
    QPointer<TForm1> form_;  // read on the window's thread only
};

class TForm1 : public QWidget, private ICamposFormulario {
    Q_OBJECT
public:
    // Without `dialogos` the desktop's own boxes and folder dialog are used.
    explicit TForm1(IDialogos* dialogos = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Allows a close request to close the window. Set only when the desktop session ends.
    bool FecharPrograma = false;

    // Start-up steps: log, first log-view line, hide to the icon, local store, settings,
    // first cycle. An error stops the remaining steps and is shown; the timer still runs.
    void FormCreate();
    void HideToTrayIcon();
    void ShowFromTrayIcon();
    void execute();
    void carregaConfiguracao();
    QString SelecionaDiretorio();

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button12Click();
    void Timer1Timer();
    void TrayIcon1Click();
    void Sair1Click();
    void ApplicationEvents1Minimize();
    void SessaoTerminando();

    // The picker handlers; each fills its own row's field.
    VENDRILL_DECLARA_SELETORES

    // The cycle's hand-offs, on the window's thread.
    void PassoInicial();
    void LogMemo(const QString& linha);
    void FimVarredura();
    IJanelaVarredura& Janela();

    // Whether a notification-area host is there; without one, hiding minimises instead,
    // so the window stays reachable from the task bar.
    std::function<bool()> BandejaDisponivel = [] { return true; };

    QLineEdit* CampoPasta(const std::string& chave) const;
    bool AnimacaoBandejaLigada() const { return animacaoLigada_; }
    int QuadroBandeja() const { return quadro_; }
    // Shows the icon's other picture, while the icon is visible.
    void AlternaQuadroBandeja();

    QGroupBox* gb_caminhos = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label18 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* chkIniciarWindows = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QToolButton* Button1 = nullptr;
    QToolButton* Button2 = nullptr;
    QToolButton* Button3 = nullptr;
    QToolButton* Button12 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TIndicadorAtividade* ActivityIndicator1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Sair1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* TimerBandeja = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The settings fields, for the form's load and save.
    VENDRILL_IMPLEMENTA_CAMPOS_FORMULARIO

    void CriaControles();
    void PreenchePasta(const char* chave);

    IDialogos* dialogos_ = nullptr;
    std::unique_ptr<IDialogos> dialogosProprios_;
    TPonteJanela* ponte_ = nullptr;
    std::array<QLineEdit*, QTD_CAMPOS_PASTA> camposPastas_{};  // in ORDEM_CHAVES_JANELA order
    std::array<QIcon, 2> quadros_;
    bool animacaoLigada_ = false;
    bool jaMostrada_ = false;
    int quadro_ = 1;
};
