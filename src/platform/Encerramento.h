#pragma once
#include <functional>

// Requests to end the process from outside: SIGINT and SIGTERM on Linux; Ctrl+C,
// Ctrl+Break and the console's closing on Windows. From the call on, such a request no
// longer ends the process by itself: `aoPedido` runs instead, on a thread of its own, once
// per request, with the number of the request (1 for the first). Every thread started
// after the call is spared the request, so it never interrupts a stage half-way.
// Call once, before any other thread starts.
void TrataPedidosDeEncerramento(std::function<void(int vez)> aoPedido);
