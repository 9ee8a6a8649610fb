#include "platform/Relogio.h"
#include <mutex>

namespace {
std::mutex travaRelogio;
std::function<TMomento()> relogioAtual;
}

TMomento Agora() {
    std::function<TMomento()> r;
    {
        std::lock_guard<std::mutex> g(travaRelogio);
        r = relogioAtual;
    }
    return r ? r() : std::chrono::system_clock::now();
}

void DefinirRelogio(std::function<TMomento()> relogio) {
    std::lock_guard<std::mutex> g(travaRelogio);
    relogioAtual = std::move(relogio);
}

std::tm HoraLocal(TMomento t) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &s);  // the C runtime's reentrant form; its arguments come the other way
#else
    localtime_r(&s, &tm);
#endif
    return tm;
}

std::string FormatarMomento(TMomento t, const char* formato) {
    std::tm tm = HoraLocal(t);
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, formato, &tm);
    return std::string(buf, n);
}
