#pragma once
#include <cstddef>
#include <string>
#include "settings/CarregaGrava.h"

// The settings fields as a window shows them, and the boxes it shows about them; each shell
// implements it over its own widgets. The folder fields go by their place in
// ORDEM_CHAVES_JANELA.
class ICamposFormulario {
public:
    virtual ~ICamposFormulario() = default;
    virtual std::string TextoPasta(size_t campo) const = 0;
    virtual void DefinePasta(size_t campo, const std::string& texto) = 0;
    virtual std::string TextoUrl() const = 0;
    virtual void DefineUrl(const std::string& texto) = 0;
    virtual std::string TextoChave() const = 0;
    virtual void DefineChave(const std::string& texto) = 0;
    virtual bool IniciarWindowsMarcado() const = 0;
    virtual void MarcaIniciarWindows(bool marcado) = 0;
    virtual void Foca(TFocoGravacao foco) = 0;
    // The information box; line breaks come as "\r\n".
    virtual void Informa(const std::string& mensagem) = 0;
};

// The settings file into the fields. The folders loaded are shown even when the load stops
// on an error, which reaches the caller.
void CarregaNosCampos(ICamposFormulario& campos);
// The fields checked and written, the URL field showing what was kept, the outcome in the
// information box and the focus on the field refused. A refused write raises EErro.
void GravaDosCampos(ICamposFormulario& campos);
