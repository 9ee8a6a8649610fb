#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TObservador;

// What the long-running agent (window or --headless) knows of each configured folder
// between cycles, so that an idle cycle does not walk a folder in which nothing changed:
// every folder a walk opens is watched, and the next cycle repeats the walk's outcome
// instead of walking again when no change was notified since. A folder is walked anyway
// when it cannot be watched (network shares, the system's watch limit), when the last
// walk left a failure to retry, when notifications were lost, and at least once an hour.
// --once never turns it on: each of its cycles walks everything.
class TVigilancia {
public:
    // What a walk found that a repeat must give again: its uploads count as sent before.
    struct TDesfecho {
        int32_t jaEnviados = 0;
        std::vector<std::string> invalidos;  // in walk order, for their log lines
    };

    TVigilancia();
    ~TVigilancia();

    // The group of one configured folder of one kind.
    int Grupo(const std::string& pasta, uint8_t tipo);
    // The outcome to repeat instead of walking the group, or null when it must be walked.
    const TDesfecho* Repete(int grupo);
    // A walk of the group begins: it will watch every folder it opens (Observa).
    void Inicia(int grupo);
    void Observa(const std::string& pasta, int grupo);
    // The walk ended: `desfecho` is repeated until a change is notified. `repetivel` is
    // false when the walk left something to retry.
    void Conclui(int grupo, bool repetivel, TDesfecho desfecho);
    // What was sent is no longer known (a full re-send, the NFS-e reset): every folder
    // walks again.
    void EsqueceTudo();
    // How many walks were repeated instead of done (tests, benchmarks).
    int64_t Repeticoes() const;

private:
    struct TGrupo;
    struct TEstado;
    TEstado* s_;
};

// The process's vigilance: null until the long-running agent turns it on.
TVigilancia* Vigilancia();
void AtivaVigilancia();
void DesativaVigilancia();  // tests
