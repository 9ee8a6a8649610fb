#include "platform/Interrupcao.h"

#include <atomic>

namespace {
// Lock-free on both systems, so it may be set from a signal handler too.
std::atomic<bool> pedida{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void PedeInterrupcao() noexcept { pedida.store(true, std::memory_order_release); }
bool InterrupcaoPedida() noexcept { return pedida.load(std::memory_order_acquire); }
void LimpaInterrupcao() noexcept { pedida.store(false, std::memory_order_release); }
