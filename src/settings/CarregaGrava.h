#pragma once
#include <array>
#include <cstddef>
#include <string>
#include "settings/TiposDocumento.h"

// Where a folder field, named after its settings key, stands in ORDEM_CHAVES_JANELA; raises
// EErro for a key the form lacks.
size_t IndiceCampoPasta(const std::string& chaveIni);

// The values that the settings form edits, as plain data: the window only moves them
// between its widgets and this struct, and shows what the load and the save tell it.
struct TCamposConfiguracao {
    // The folder fields, in the order of ORDEM_CHAVES_JANELA.
    std::array<std::string, QTD_CAMPOS_PASTA> pastas;
    std::string url;
    std::string chave;
    bool iniciarWindows = false;

    // The folder field named after a settings key; raises EErro for a key the form lacks.
    std::string& Pasta(const std::string& chaveIni);
    const std::string& Pasta(const std::string& chaveIni) const;
};

// Fills `campos` from the settings file, splits an old single NFS-e entry in two (written
// back and logged once), and sets UrlPortal and ChavePortal. A refused write of the split
// raises EErro; what was loaded before it stays in `campos`, the rest is not loaded.
void CarregaConfiguracao(const std::string& arquivo, TCamposConfiguracao& campos);

enum class TFocoGravacao { Nenhum, Url, Chave };

struct TResultadoGravacao {
    bool urlAceita = false;
    bool chaveAceita = false;
    std::string url;        // what the URL field shows afterwards
    std::string mensagem;   // the text of the information box, line breaks as "\r\n"
    TFocoGravacao foco = TFocoGravacao::Nenhum;
};

// Checks and writes the form's values: the folders, then the URL and the key
// when each is accepted, then the start-with-session flag and its entry. The key is stored
// protected: a new one, or the one kept when the new one is refused, if it was plain. A
// refused write, or a key that cannot be protected, raises EErro naming why; the keys
// written before it stay written, and the key is never written plain.
TResultadoGravacao GravaConfiguracao(const std::string& arquivo, const TCamposConfiguracao& campos);

// The key is accepted only when nothing in it is a blank or a control character: a key
// pasted together with surrounding text would otherwise be sent and refused every cycle.
bool ChaveSemEspaco(const std::string& chave);

// The address shown as an example when a URL is refused.
extern const char* const URL_EXEMPLO_PORTAL;
// The paragraph a save ends with when the URL it stored is plain http:// to a host other
// than this computer (UrlSemProtecao).
extern const char* const AVISO_URL_SEM_PROTECAO;
