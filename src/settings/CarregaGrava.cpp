/*
 * Carries the settings form's values between a plain struct and the .ini file, in both directions.
 * Loading fills the struct and hands the portal URL and key to the process-wide setters. Saving
 * judges the URL and the key first, writes what passed, and builds one message naming what was
 * refused. Folder fields and .ini keys are paired by position in ORDEM_CHAVES_JANELA, so both
 * directions depend on that order.
 */
#include "settings/CarregaGrava.h"
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Protecao.h"
#include "settings/Configuracao.h"
#include "settings/InciarComWindows.h"
#include "settings/Perfil.h"

const char* const URL_EXEMPLO_PORTAL = "https://painel.seuescritorio.com.br/";
const char* const AVISO_URL_SEM_PROTECAO =
    "Atenção: a URL gravada começa com http://, sem criptografia. A chave do contador e os "
    "documentos vão viajar pela rede sem proteção. Use o endereço https:// do portal.";

size_t IndiceCampoPasta(const std::string& chaveIni) {
    for (size_t i = 0; i < ORDEM_CHAVES_JANELA.size(); ++i)
        if (chaveIni == ORDEM_CHAVES_JANELA[i]) return i;
    throw EErro("Campo de pasta desconhecido: " + chaveIni);
}

bool ChaveSemEspaco(const std::string& chave) {
    // Read as unsigned so that UTF-8 bytes above 127 do not turn negative and count as blanks. An
    // empty key passes, which lets a save clear the stored one.
    for (unsigned char c : chave)
        if (c <= 32) return false;
    return true;
}

std::string& TCamposConfiguracao::Pasta(const std::string& chaveIni) {
    return pastas[IndiceCampoPasta(chaveIni)];
}

const std::string& TCamposConfiguracao::Pasta(const std::string& chaveIni) const {
    return pastas[IndiceCampoPasta(chaveIni)];
}

void CarregaConfiguracao(const std::string& arquivo, TCamposConfiguracao& campos) {
    for (size_t i = 0; i < ORDEM_CHAVES_JANELA.size(); ++i)
        campos.pastas[i] = LerPerfil(arquivo, Secao::DATA, ORDEM_CHAVES_JANELA[i], "");

    // Older installations kept both NFS-e folders in one entry; the first ";" separates the
    // issued ones from the cancelled ones. Done once: afterwards the second field is filled.
    std::string& enviadas = campos.Pasta("nfse_upload_xml");
    std::string& canceladas = campos.Pasta("nfse_upload_xml_2");
    if (Aparado(canceladas).empty()) {
        auto pos = enviadas.find(';');
        if (pos != std::string::npos) {
            // The second part is taken first, while `enviadas` still holds the whole entry: "A;
            // B;C" gives Canceladas "B;C" and Enviadas "A". With "A;" the second field stays
            // empty, but the ";" is gone, so the next load does not split again.
            canceladas = Aparado(enviadas.substr(pos + 1));
            enviadas = Aparado(enviadas.substr(0, pos));
            GravarPerfil(arquivo, Secao::DATA, "nfse_upload_xml", enviadas);
            GravarPerfil(arquivo, Secao::DATA, "nfse_upload_xml_2", canceladas);
            TLog::GetInstance()->INFO(
                "TForm1.carregaConfiguracao",
                "CONFIGURACAO MIGRADA: as pastas da NFS-e estavam num campo unico e foram "
                "separadas em nfse_upload_xml (Enviadas) e nfse_upload_xml_2 (Canceladas) no .ini.");
        }
    }

    campos.url = LerPerfil(arquivo, Secao::WEBSERVICE, "Url", "");
    SetUrlPortal(campos.url);

    // A plain LerPerfil would hand over the protected text as if it were the key.
    campos.chave = Aparado(LerPerfilCredencial(arquivo, Secao::WEBSERVICE, "Key", ""));
    SetChavePortal(campos.chave);

    campos.iniciarWindows = LerPerfilBool(arquivo, Secao::CONFIG, "inciarwindows", false);
}

namespace {
// The key kept when a new one is refused: one written plain (by hand, by an older version)
// is stored protected from this save on, the same key as before.
void ReprotegeChaveGravada(const std::string& arquivo) {
    const std::optional<std::string> gravada = LerPerfilSeHouver(arquivo, Secao::WEBSERVICE, "Key");
    if (!gravada || TextoProtegido(*gravada)) return;
    const std::string chave = Aparado(*gravada);
    if (!chave.empty()) GravarPerfil(arquivo, Secao::WEBSERVICE, "Key", ProtegerTexto(chave));
}
}  // namespace

TResultadoGravacao GravaConfiguracao(const std::string& arquivo, const TCamposConfiguracao& campos) {
    TResultadoGravacao r;

    std::string url = Aparado(campos.url);
    // ValidaUrl would refuse an empty text, so it is accepted here: clearing the field clears the
    // entry.
    if (url.empty()) {
        r.urlAceita = true;
    } else {
        std::string normalizada;
        r.urlAceita = ValidaUrl(url, normalizada);
        if (r.urlAceita) url = normalizada;
    }
    // A refused URL goes back exactly as typed, an accepted one trimmed and normalised.
    r.url = r.urlAceita ? url : campos.url;

    const std::string chave = Aparado(campos.chave);
    r.chaveAceita = ChaveSemEspaco(chave);

    // Folders are written even when the URL or the key was refused; the message below relies on it
    // when it says they were saved.
    for (size_t i = 0; i < ORDEM_CHAVES_JANELA.size(); ++i)
        GravarPerfil(arquivo, Secao::DATA, ORDEM_CHAVES_JANELA[i], campos.pastas[i]);

    if (r.urlAceita) GravarPerfil(arquivo, Secao::WEBSERVICE, "Url", url);

    if (r.chaveAceita) {
        // An empty key is stored as an empty value, not protected. The shared key changes only
        // after this write, so a refused write leaves the previous one in use.
        GravarPerfil(arquivo, Secao::WEBSERVICE, "Key", chave.empty() ? std::string() : ProtegerTexto(chave));
        SetChavePortal(chave);
    } else {
        ReprotegeChaveGravada(arquivo);
    }

    GravarPerfil(arquivo, Secao::CONFIG, "inciarwindows", campos.iniciarWindows ? "1" : "0");
    // Failures here are logged, not raised, so they do not change the message of the save.
    InciarComWindows(campos.iniciarWindows);

    std::string queixa;
    if (!r.urlAceita) {
        queixa += "\r\n";
        queixa += "\r\n";
        queixa += std::string("- A URL do webservice e invalida e NAO foi gravada (a anterior foi ") +
                  "mantida). Informe a URL completa do portal, por exemplo: " + URL_EXEMPLO_PORTAL;
    }
    if (!r.chaveAceita) {
        queixa += "\r\n";
        queixa += "\r\n";
        queixa += std::string("- A chave do contador tem espaco no meio e NAO foi gravada (a anterior ") +
                  "foi mantida). Cole so o valor gerado no painel, sem texto em volta.";
    }

    if (!queixa.empty()) {
        r.mensagem = "Pastas e demais opcoes foram salvas, mas:" + queixa;
        // With both refused, the focus goes to the URL, whose complaint also comes first.
        r.foco = r.urlAceita ? TFocoGravacao::Chave : TFocoGravacao::Url;
    } else if (chave.empty()) {
        r.mensagem =
            "Configuracoes salvas.\r\n\r\nATENCAO: a chave do contador esta VAZIA, entao o agente NAO "
            "vai enviar nada. Gere a chave no painel, no cadastro do usuario deste cliente, e cole no "
            "campo \"Chave do Contador\".";
    } else {
        r.mensagem = "Configuracoes salvas. Ja valem na proxima varredura, sem precisar reiniciar o agente.";
    }
    // Said whatever else the save says: it is the URL the next cycles will use.
    if (r.urlAceita && UrlSemProtecao(r.url)) r.mensagem += std::string("\r\n\r\n") + AVISO_URL_SEM_PROTECAO;
    return r;
}
