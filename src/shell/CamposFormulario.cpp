#include "shell/CamposFormulario.h"
#include "settings/Configuracao.h"

void CarregaNosCampos(ICamposFormulario& campos) {
    TCamposConfiguracao c;
    auto mostraPastas = [&] {
        for (size_t i = 0; i < c.pastas.size(); ++i) campos.DefinePasta(i, c.pastas[i]);
    };
    try {
        CarregaConfiguracao(ArquivoConfiguracao(), c);
    } catch (...) {
        mostraPastas();
        throw;
    }
    mostraPastas();
    campos.DefineUrl(c.url);
    campos.DefineChave(c.chave);
    campos.MarcaIniciarWindows(c.iniciarWindows);
}

void GravaDosCampos(ICamposFormulario& campos) {
    try {
        TCamposConfiguracao c;
        for (size_t i = 0; i < c.pastas.size(); ++i) c.pastas[i] = campos.TextoPasta(i);
        c.url = campos.TextoUrl();
        c.chave = campos.TextoChave();
        c.iniciarWindows = campos.IniciarWindowsMarcado();

        const TResultadoGravacao r = GravaConfiguracao(ArquivoConfiguracao(), c);
        if (r.urlAceita) campos.DefineUrl(r.url);
        campos.Informa(r.mensagem);
        campos.Foca(r.foco);
    } catch (const std::exception& e) {
        campos.ErroGeral(e);
    }
}
