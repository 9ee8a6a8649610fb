#pragma once
#include <QObject>

class QEvent;
class QPlainTextEdit;

// Keeps the log view on its last line as lines arrive, unless the user has scrolled away
// from it; coming back to the end follows again. The view's own rule (follow only while the
// last line is inside the viewport) loses the end for good once a wide line brings in the
// horizontal scroll bar, and while the window is hidden.
class TSegueFim : public QObject {
public:
    explicit TSegueFim(QPlainTextEdit* memo);  // owned by the view

protected:
    bool eventFilter(QObject* alvo, QEvent* e) override;

private:
    void Usuario(int posicao);  // the user put the view's top at `posicao`
    void Posiciona(int valor);
    QPlainTextEdit* memo_;
    bool seguindo_ = true;
    int lugar_ = 0;  // where the user left the view while not following
    bool ajustando_ = false;
};
