/*
 * Paints a turning ring of dots: the timer moves one step counter on and asks for a repaint, and
 * paintEvent works out each dot's brightness from that counter alone.
 */
#include "shell/qt/IndicadorAtividade.h"
#include <QPainter>
#include <cmath>

namespace {
constexpr int PONTOS = 12;
}

TIndicadorAtividade::TIndicadorAtividade(QWidget* pai) : QWidget(pai) {
    // Twelve steps of 80 ms make one turn in 960 ms.
    giro_.setInterval(80);
    connect(&giro_, &QTimer::timeout, this, [this] {
        passo_ = (passo_ + 1) % PONTOS;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TIndicadorAtividade::setAnimate(bool animar) {
    // Starting a running QTimer would restart its interval, so a repeated call changes nothing.
    if (animar == animando_) return;
    animando_ = animar;
    if (animar) giro_.start();
    else giro_.stop();
    // On stopping, this repaint wipes the dots.
    update();
}

void TIndicadorAtividade::paintEvent(QPaintEvent*) {
    if (!animando_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double lado = std::min(width(), height());
    const double raioAnel = lado * 0.36;
    const double raioPonto = lado * 0.07;
    p.translate(width() / 2.0, height() / 2.0);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < PONTOS; ++i) {
        // The dot at the head of the turn is brightest; the tail fades behind it.
        int atraso = (passo_ - i + PONTOS) % PONTOS;
        // At step 2, dot 11 lags by (2 - 11 + 12) % 12 = 3, giving 0.75 here and an opacity near
        // 0.63.
        double brilho = 1.0 - atraso / double(PONTOS);
        QColor c(110, 170, 220);
        c.setAlphaF(0.15 + 0.85 * brilho * brilho);
        p.setBrush(c);
        // The quarter turn back puts dot 0 at the top.
        double ang = 2 * M_PI * i / PONTOS - M_PI / 2;
        p.drawEllipse(QPointF(raioAnel * std::cos(ang), raioAnel * std::sin(ang)), raioPonto, raioPonto);
    }
}
