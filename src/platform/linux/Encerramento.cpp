#include "platform/Encerramento.h"
#include <pthread.h>
#include <signal.h>
#include <thread>

void TrataPedidosDeEncerramento(std::function<void(int vez)> aoPedido) {
    // The signals are taken by one thread of our own; every other thread, the cycle's
    // included, has them blocked.
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    // Detached: the thread stays in sigwait and never holds up the process's exit.
    std::thread([sinais, aoPedido = std::move(aoPedido)] {
        for (int vez = 1;; ++vez) {
            int sig = 0;
            while (sigwait(&sinais, &sig) != 0) {
            }
            aoPedido(vez);
        }
    }).detach();
}
