#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "platform/Arquivos.h"
#include "platform/Sha.h"
#include "portal/uFileUploadXML.h"

class TProcessa;

// One file's outcome waiting for its turn. The pass applies outcomes in walk order, so that
// the counts, the records in `arquivos` and every line come out as a pass that uploads one
// file at a time gives them, while the uploads themselves travel several at once.
struct TPendente {
    enum class TTipo : uint8_t {
        Invalido,   // not well-formed; `motivo` names the check's bound it passed, if any
        JaEnviado,  // its content was sent to this route before
        Pulado,     // an error of its own; `motivo` says which
        Envio,      // its upload is under way
        Espera,     // the same content is under way for an earlier file: what that upload
                    // gets decides whether this one is sent before, or is tried itself
    };
    TTipo tipo = TTipo::Invalido;
    std::string caminho;
    std::string motivo;
    THashSha1 hash{};
    std::unique_ptr<TArquivoLeitura> arq;  // Espera: the file as it was checked
    std::unique_ptr<TEnvioXML> envio;      // Envio
    bool registroFeito = false;            // Envio: its answer was looked at, and recorded if accepted
    std::optional<std::string> falhaRegistro;  // the error that kept an accepted upload from its record

    static TPendente De(TTipo tipo, const std::string& caminho, std::string motivo = {}) {
        TPendente x;
        x.tipo = tipo;
        x.caminho = caminho;
        x.motivo = std::move(motivo);
        return x;
    }
};

// The outcomes of one walk, applied in walk order to the worker's folder counts, to
// `arquivos` and to the log, while up to `simultaneos` uploads are under way.
class TFilaEnvios {
public:
    TFilaEnvios(TProcessa& w, uint8_t tipo) : w_(w), tipo_(tipo) {}

    size_t simultaneos = 1;
    // The files found not well-formed, in walk order, kept when the walk may be repeated.
    bool guardaInvalidos = false;
    std::vector<std::string> invalidos;

    // Whether the content was sent to the walk's route, asked of the store; raises when it
    // does not answer.
    bool JaEnviadoNaRota(const THashSha1& hash);
    // Whether the content's upload is under way, or waits for one, for an earlier file.
    bool EmEnvio(const THashSha1& h) const { return emEnvio_.count(h) != 0; }
    // Starts the upload of a checked file: `x` becomes an upload under way.
    void IniciaEnvio(TPendente& x);
    // A file's outcome: applied at once when nothing waits before it, queued otherwise. The
    // walk goes on only while fewer uploads than the setting allows are under way, so with
    // 1 each file is done before the next is looked at.
    void Conclui(TPendente x);
    // Every outcome of the walk applied.
    void Esvazia();

private:
    void Invalido(const std::string& caminho);
    void RegistraSeAceito(TPendente& x);
    void RegistraAceitos();
    bool Aplica(TPendente& x);
    void AplicaProntos();

    TProcessa& w_;
    uint8_t tipo_;
    // Outcomes not applied yet, in walk order, and the contents among them whose upload is
    // under way or waits for one (how many of each).
    std::deque<TPendente> pendentes_;
    std::map<THashSha1, int> emEnvio_;
};

// Counts and logs a file that is not well-formed.
void ReportaInvalido(TProcessa& w, const std::string& caminho);
