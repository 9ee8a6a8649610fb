#pragma once
#include <QString>
#include <memory>
#include <string>

class QFileDialog;
class QWidget;

// What the window asks of the desktop: the folder picker, the information and error boxes,
// and opening a folder in the file browser. Tests put a recorder in its place.
class IDialogos {
public:
    virtual ~IDialogos() = default;
    // The chosen folder's full path, or an empty text when the user cancels.
    virtual QString SelecionaPasta(QWidget* pai, const QString& titulo, const QString& botao,
                                   const QString& inicio) = 0;
    virtual void Informacao(QWidget* pai, const QString& texto) = 0;
    virtual void Erro(QWidget* pai, const QString& texto) = 0;
    virtual void AbrirPasta(const QString& pasta) = 0;
};

class TDialogosQt : public IDialogos {
public:
    QString SelecionaPasta(QWidget* pai, const QString& titulo, const QString& botao,
                           const QString& inicio) override;
    void Informacao(QWidget* pai, const QString& texto) override;
    void Erro(QWidget* pai, const QString& texto) override;
    void AbrirPasta(const QString& pasta) override;
};

// The folder dialog as the picker shows it: folders only, an existing one, opened at `inicio`.
std::unique_ptr<QFileDialog> CriaDialogoPasta(QWidget* pai, const QString& titulo, const QString& botao,
                                              const QString& inicio);

// The system's texts keep "\r\n" line breaks; a box shows them as plain line breaks.
QString TextoParaCaixa(const std::string& texto);
