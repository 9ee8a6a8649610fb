#pragma once
#include <string>

// Where a sync's log lines go. The scan stage that runs the sync writes them to the log
// under its own caller's name; the syncs write nothing to the window's log view.
class ISaidaErp {
public:
    virtual ~ISaidaErp() = default;
    virtual void Info(const std::string& mensagem) = 0;
    virtual void Erro(const std::string& mensagem) = 0;
};
