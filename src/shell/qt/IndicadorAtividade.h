#pragma once
#include <QTimer>
#include <QWidget>

// A small spinner: a ring of twelve dots whose bright sector turns while a cycle runs.
// Still, it draws nothing, as the window shows no indicator between cycles.
class TIndicadorAtividade : public QWidget {
    Q_OBJECT
public:
    explicit TIndicadorAtividade(QWidget* pai = nullptr);
    void setAnimate(bool animar);
    bool Animate() const { return animando_; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer giro_;
    bool animando_ = false;
    int passo_ = 0;
};
