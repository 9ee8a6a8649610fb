#include "ApoioJanela.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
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

TSemEscrita::TSemEscrita(const std::string& pasta) : pasta_(pasta) {
    if (::geteuid() == 0) {
        ::chmod(pasta_.c_str(), 0755);
        for (auto& e : std::filesystem::directory_iterator(pasta_))
            if (e.is_regular_file()) ::chmod(e.path().c_str(), 0644);
        ::setfsuid(65534);
    } else {
        ::chmod(pasta_.c_str(), 0555);
    }
}

TSemEscrita::~TSemEscrita() {
    if (::geteuid() == 0) ::setfsuid(0);
    ::chmod(pasta_.c_str(), 0700);
}
