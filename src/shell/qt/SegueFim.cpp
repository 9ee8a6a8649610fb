#include "shell/qt/SegueFim.h"
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

TSegueFim::TSegueFim(QPlainTextEdit* memo) : QObject(memo), memo_(memo) {
    QScrollBar* barra = memo->verticalScrollBar();
    // What the user does to the bar (drag, wheel, arrows, page keys) says whether to follow;
    // at the moment of the signal the bar's position is already the new one.
    connect(barra, &QAbstractSlider::actionTriggered, this, [this, barra](int) { Usuario(barra->sliderPosition()); });
    // Dragging a selection past the view's edge scrolls it without a bar action.
    connect(barra, &QAbstractSlider::valueChanged, this, [this](int v) {
        if (!ajustando_ && QGuiApplication::mouseButtons() != Qt::NoButton) Usuario(v);
    });
    // New lines, a wider line that brings the horizontal bar, a resize: the end moves.
    connect(barra, &QAbstractSlider::rangeChanged, this, [this](int, int maximo) {
        if (maximo == 0) seguindo_ = true;  // nothing to scroll: nothing the user moved away from
        if (seguindo_) Posiciona(maximo);
    });
    memo->installEventFilter(this);
}

void TSegueFim::Usuario(int posicao) {
    lugar_ = posicao;
    seguindo_ = posicao >= memo_->verticalScrollBar()->maximum();
}

void TSegueFim::Posiciona(int valor) {
    ajustando_ = true;
    memo_->verticalScrollBar()->setValue(valor);
    ajustando_ = false;
}

bool TSegueFim::eventFilter(QObject* alvo, QEvent* e) {
    // Shown after lines came while hidden, the view brings its text cursor into sight: off the
    // end when the user clicked a line, off the user's place when the cursor is at the end.
    // Once that is done, the view goes back to where it should be.
    if (alvo == memo_ && e->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] {
            Posiciona(seguindo_ ? memo_->verticalScrollBar()->maximum() : lugar_);
        });
    return QObject::eventFilter(alvo, e);
}
