#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Notifications of changes in folders, so that a long-running agent learns of new and
// changed files instead of walking for them (inotify on Linux, ReadDirectoryChangesW on
// Windows). Folders are watched one by one, each for a group (one configured folder of
// one kind); a folder may belong to several groups.
class TObservador {
public:
    TObservador();
    ~TObservador();
    TObservador(const TObservador&) = delete;
    TObservador& operator=(const TObservador&) = delete;

    // False when the system gives no notifications at all (the caller walks every cycle).
    bool Disponivel() const;

    // Watches one folder, not below it, for `grupo`. False when it cannot be watched: a
    // network share (whose changes made by other computers are never notified), the
    // system's watch limit, a folder that is gone.
    bool Observa(const std::string& pasta, int grupo);

    // Takes every notification received since the last call: `mudou` for each group with
    // a change that may concern a candidate file (a name ending in ".xml" that does not
    // start with "."), a folder, or the folder itself; `mudou(-1)` when notifications were
    // lost (every group must be walked again).
    void Coleta(const std::function<void(int grupo)>& mudou);

    // Stops watching every folder of the group.
    void Esquece(int grupo);

private:
    struct TEstado;
    TEstado* s_;
};
