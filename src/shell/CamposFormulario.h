#pragma once
#include <cstddef>
#include <exception>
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
    // The error box, with the error's text.
    virtual void ErroGeral(const std::exception& e) = 0;
};

// Declares, in a shell's form class, its side of the interface above.
#define VENDRILL_IMPLEMENTA_CAMPOS_FORMULARIO                               \
    std::string TextoPasta(size_t campo) const override;                    \
    void DefinePasta(size_t campo, const std::string& texto) override;      \
    std::string TextoUrl() const override;                                  \
    void DefineUrl(const std::string& texto) override;                      \
    std::string TextoChave() const override;                                \
    void DefineChave(const std::string& texto) override;                    \
    bool IniciarWindowsMarcado() const override;                            \
    void MarcaIniciarWindows(bool marcado) override;                        \
    void Foca(TFocoGravacao foco) override;                                 \
    void Informa(const std::string& mensagem) override;                     \
    void ErroGeral(const std::exception& e) override;

// The settings file into the fields. The folders loaded are shown even when the load stops
// on an error, which reaches the caller.
void CarregaNosCampos(ICamposFormulario& campos);
// The fields checked and written, the URL field showing what was kept, the outcome in the
// information box and the focus on the field refused; a refused write in the error box.
void GravaDosCampos(ICamposFormulario& campos);
