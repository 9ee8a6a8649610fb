#include "platform/Encerramento.h"
#include <windows.h>
#include <atomic>
#include <mutex>

namespace {
std::mutex travaPedido;
std::function<void(int)> aoPedidoAtual;
std::atomic<int> pedidos{0};

// Windows runs this on a thread of its own for each event; the threads of the process go
// on undisturbed, so a cycle in progress is never interrupted by the request itself.
BOOL WINAPI AoEvento(DWORD evento) {
    switch (evento) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    std::function<void(int)> f;
    {
        std::lock_guard<std::mutex> g(travaPedido);
        f = aoPedidoAtual;
    }
    if (f) f(++pedidos);
    if (evento == CTRL_C_EVENT || evento == CTRL_BREAK_EVENT) return TRUE;
    // The console is closing, or the session ending: returning from here would end the
    // process at once, so this thread waits instead while the cycle in progress finishes
    // and the main thread returns, which ends the process. Windows allows about 5 seconds
    // for that (console close; the session's end allows what its timeout allows); a cycle
    // still running then is cut where it stands. Nothing is lost by that: a file is
    // remembered as sent only after the portal accepted it, and the store's statements are
    // committed one by one, so the next start uploads again what was in flight.
    Sleep(INFINITE);
    return TRUE;
}
}  // namespace

void TrataPedidosDeEncerramento(std::function<void(int vez)> aoPedido) {
    {
        std::lock_guard<std::mutex> g(travaPedido);
        aoPedidoAtual = std::move(aoPedido);
    }
    SetConsoleCtrlHandler(AoEvento, TRUE);
}
