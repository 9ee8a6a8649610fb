#include "scan/Vigilancia.h"
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include "platform/Observador.h"
#include "platform/Relogio.h"

namespace {
// The longest a folder goes without a walk that verifies what the notifications said.
constexpr auto INTERVALO_VERIFICACAO = std::chrono::hours(1);
}  // namespace

struct TVigilancia::TGrupo {
    bool temDesfecho = false;  // a repeatable walk, with nothing notified since
    bool observado = false;    // every folder of the last walk is watched
    TMomento ultimaPassagem{};
    TDesfecho desfecho;
};

struct TVigilancia::TEstado {
    std::mutex m;
    TObservador observador;
    std::map<std::pair<std::string, uint8_t>, int> ids;
    std::map<int, TGrupo> grupos;
    int64_t repeticoes = 0;

    void Coleta() {
        observador.Coleta([this](int g) {
            if (g < 0) {
                for (auto& [id, grupo] : grupos) grupo.temDesfecho = false;
                return;
            }
            auto it = grupos.find(g);
            if (it != grupos.end()) it->second.temDesfecho = false;
        });
    }
};

TVigilancia::TVigilancia() : s_(new TEstado) {}
TVigilancia::~TVigilancia() { delete s_; }

int TVigilancia::Grupo(const std::string& pasta, uint8_t tipo) {
    std::lock_guard<std::mutex> g(s_->m);
    auto [it, novo] = s_->ids.emplace(std::make_pair(pasta, tipo), static_cast<int>(s_->ids.size()));
    if (novo) s_->grupos[it->second];
    return it->second;
}

const TVigilancia::TDesfecho* TVigilancia::Repete(int grupo) {
    std::lock_guard<std::mutex> g(s_->m);
    s_->Coleta();
    TGrupo& gr = s_->grupos[grupo];
    const auto agora = Agora();
    if (!gr.temDesfecho || !gr.observado) return nullptr;
    // A clock set back counts as time passed, so the hourly walk is never put off.
    if (agora - gr.ultimaPassagem >= INTERVALO_VERIFICACAO || agora < gr.ultimaPassagem) return nullptr;
    ++s_->repeticoes;
    return &gr.desfecho;
}

int64_t TVigilancia::Repeticoes() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->repeticoes;
}

void TVigilancia::Inicia(int grupo) {
    std::lock_guard<std::mutex> g(s_->m);
    // What was notified before this walk is what the walk will see: only what comes
    // after a folder is watched can make the next cycle walk again.
    s_->Coleta();
    s_->observador.Esquece(grupo);
    TGrupo& gr = s_->grupos[grupo];
    gr.temDesfecho = false;
    gr.observado = s_->observador.Disponivel();
    gr.ultimaPassagem = Agora();
}

void TVigilancia::Observa(const std::string& pasta, int grupo) {
    std::lock_guard<std::mutex> g(s_->m);
    TGrupo& gr = s_->grupos[grupo];
    if (gr.observado && !s_->observador.Observa(pasta, grupo)) gr.observado = false;
}

void TVigilancia::Conclui(int grupo, bool repetivel, TDesfecho desfecho) {
    std::lock_guard<std::mutex> g(s_->m);
    TGrupo& gr = s_->grupos[grupo];
    // Changes made while the walk went on clear the mark again: the next cycle walks.
    gr.temDesfecho = true;
    s_->Coleta();
    gr.temDesfecho = gr.temDesfecho && repetivel && gr.observado;
    gr.desfecho = std::move(desfecho);
}

void TVigilancia::EsqueceTudo() {
    std::lock_guard<std::mutex> g(s_->m);
    for (auto& [id, grupo] : s_->grupos) grupo.temDesfecho = false;
}

namespace {
std::mutex travaVigilancia;
std::unique_ptr<TVigilancia> vigilancia;
}  // namespace

TVigilancia* Vigilancia() {
    std::lock_guard<std::mutex> g(travaVigilancia);
    return vigilancia.get();
}

void AtivaVigilancia() {
    std::lock_guard<std::mutex> g(travaVigilancia);
    if (!vigilancia) vigilancia = std::make_unique<TVigilancia>();
}

void DesativaVigilancia() {
    std::lock_guard<std::mutex> g(travaVigilancia);
    vigilancia.reset();
}
