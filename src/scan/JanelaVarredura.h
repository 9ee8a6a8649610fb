#pragma once
#include <string>

// The worker's view of the window. The shell runs PassoInicial on the window's thread and
// waits for it; LinhaLog is queued without waiting, in order; FimVarredura runs on the
// window's thread after every queued line and must release the running flag
// (LiberaVarredura). The headless runner implements it by printing.
class IJanelaVarredura {
public:
    virtual ~IJanelaVarredura() = default;
    virtual void PassoInicial() = 0;
    virtual void LinhaLog(const std::string& linha) = 0;
    virtual void FimVarredura() = 0;
};
