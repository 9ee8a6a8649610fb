#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// The one ordinary error class: a message, and the messages of the errors it wraps.
class EErro : public std::runtime_error {
public:
    explicit EErro(const std::string& mensagem, std::vector<std::string> envolvidas = {})
        : std::runtime_error(mensagem), envolvidas_(std::move(envolvidas)) {}

    std::string Mensagem() const { return what(); }
    const std::vector<std::string>& Envolvidas() const { return envolvidas_; }

    // The message followed by each wrapped message, each after "\r\n".
    std::string TextoCompleto() const {
        std::string t = what();
        for (const auto& e : envolvidas_) t += "\r\n" + e;
        return t;
    }

private:
    std::vector<std::string> envolvidas_;
};

// Any error's text: an EErro's TextoCompleto, another exception's what().
inline std::string TextoDoErro(const std::exception& e) {
    if (const auto* erro = dynamic_cast<const EErro*>(&e)) return erro->TextoCompleto();
    return e.what();
}
