#pragma once
#include <chrono>
#include <string>

#include "platform/Erro.h"

// The time one stage of the cycle may take in all (each ERP sync), whatever its peers do.
// While one lives, the waits of the work the same thread does end by it, not only by their
// own timeouts, which a peer that answers a little at a time can stretch without end: the
// Firebird client looks at it before every wait, and the stage's own loops between steps.
// Stages nest; the one that ends first counts.
class TPrazoEtapa {
public:
    using TRelogio = std::chrono::steady_clock;
    // `etapa` names the stage in the message ("a sincronização do ERP").
    TPrazoEtapa(std::chrono::milliseconds duracao, std::string etapa);
    ~TPrazoEtapa();
    TPrazoEtapa(const TPrazoEtapa&) = delete;
    TPrazoEtapa& operator=(const TPrazoEtapa&) = delete;

    // The calling thread's deadline that ends first; null when none is set.
    static const TPrazoEtapa* Atual() noexcept;
    // Raises EErroPrazo when the calling thread's deadline has passed.
    static void Confere();

    TRelogio::time_point Fim() const { return fim_; }
    bool Esgotado() const { return TRelogio::now() >= fim_; }
    // "a sincronização do ERP passou do prazo de 5 min e foi interrompida".
    std::string Mensagem() const;
    [[noreturn]] void Lanca() const;

private:
    TRelogio::time_point fim_;
    std::chrono::milliseconds duracao_;
    std::string etapa_;
    const TPrazoEtapa* anterior_;
    const TPrazoEtapa* primeiro_;  // of this one and those around it, the one that ends first
};

// What a stage raises when its deadline passed.
class EErroPrazo : public EErro {
public:
    using EErro::EErro;
};
