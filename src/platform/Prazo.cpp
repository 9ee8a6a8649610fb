#include "platform/Prazo.h"

namespace {
thread_local const TPrazoEtapa* atual = nullptr;

// A duration as a person reads it: minutes when it is a whole number of them.
std::string Duracao(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms >= 60000 && ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
    if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}
}  // namespace

TPrazoEtapa::TPrazoEtapa(std::chrono::milliseconds duracao, std::string etapa)
    : fim_(TRelogio::now() + duracao), duracao_(duracao), etapa_(std::move(etapa)), anterior_(atual) {
    primeiro_ = anterior_ && anterior_->primeiro_->fim_ <= fim_ ? anterior_->primeiro_ : this;
    atual = this;
}

TPrazoEtapa::~TPrazoEtapa() { atual = anterior_; }

const TPrazoEtapa* TPrazoEtapa::Atual() noexcept { return atual ? atual->primeiro_ : nullptr; }

void TPrazoEtapa::Confere() {
    if (const TPrazoEtapa* p = Atual(); p && p->Esgotado()) p->Lanca();
}

std::string TPrazoEtapa::Mensagem() const {
    return etapa_ + " passou do prazo de " + Duracao(duracao_) + " e foi interrompida";
}

void TPrazoEtapa::Lanca() const { throw EErroPrazo(Mensagem()); }
