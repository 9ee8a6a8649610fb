#pragma once
#include <string>

// What an installer hands the agent to write into the settings file: the portal URL and
// the accountant key, checked as the window's save checks them. An empty value leaves its
// key in the file as it is (an upgrade keeps what was set).
enum class TResultadoInstalacao {
    Gravado,        // everything given was written
    UrlRecusada,    // the URL did not pass ValidaUrl; nothing was written
    ChaveRecusada,  // the key has a blank or a control character inside; nothing was written
    ChaveLonga,     // the key's protected form is longer than a settings value is read; nothing was written
    CanalRecusado,  // the update channel is not a complete https:// URL; nothing was written
};

// The key is written in protected form. A refused write raises EErro naming the file.
// `canal` is [ATUALIZACAO] Url, the update channel: https only.
TResultadoInstalacao GravaDadosInstalacao(const std::string& arquivo, const std::string& url,
                                          const std::string& chave, const std::string& canal = {});
