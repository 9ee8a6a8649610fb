#include "ApoioJanela.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include "scan/Processa.h"

bool EsperaAte(const std::function<bool()>& condicao, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condicao()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

bool EsperaFimDaVarredura(int ms) {
    return EsperaAte([] { return EmExecucao.load() == 0; }, ms);
}
