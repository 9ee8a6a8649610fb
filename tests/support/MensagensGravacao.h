#pragma once
// The texts "Gravar Config." shows, as the settings layer gives them (CRLF line breaks), and
// the five ways a save can go, shared by the settings tests and both windows' tests.
#include <string>
#include <vector>

namespace MensagensGravacao {

inline const std::string MSG_OK = "Configuracoes salvas. Ja valem na proxima varredura, sem precisar reiniciar o agente.";
inline const std::string MSG_CHAVE_VAZIA =
    "Configuracoes salvas.\r\n\r\nATENCAO: a chave do contador esta VAZIA, entao o agente NAO vai enviar nada. "
    "Gere a chave no painel, no cadastro do usuario deste cliente, e cole no campo \"Chave do Contador\".";
inline const std::string PARAGRAFO_URL =
    "\r\n\r\n- A URL do webservice e invalida e NAO foi gravada (a anterior foi mantida). Informe a URL completa "
    "do portal, por exemplo: https://painel.seuescritorio.com.br/";
inline const std::string PARAGRAFO_CHAVE =
    "\r\n\r\n- A chave do contador tem espaco no meio e NAO foi gravada (a anterior foi mantida). Cole so o "
    "valor gerado no painel, sem texto em volta.";
inline const std::string MSG_QUEIXA = "Pastas e demais opcoes foram salvas, mas:";
// Last, whenever the URL stored is plain http:// to another computer.
inline const std::string PARAGRAFO_HTTP =
    "\r\n\r\nAtenção: a URL gravada começa com http://, sem criptografia. A chave do contador e os documentos "
    "vão viajar pela rede sem proteção. Use o endereço https:// do portal.";

// What is typed in the URL and key fields, the message shown, the field that gets the focus
// (null: it stays where it was) and what the URL field holds afterwards.
struct TCasoGravacao {
    const char* url;
    const char* chave;
    std::string mensagem;
    const char* foco;
    const char* urlNoCampo;
};

inline std::vector<TCasoGravacao> CasosGravacao() {
    return {
        {" https://p.exemplo ", "k1", MSG_OK, nullptr, "https://p.exemplo/"},
        {"https://p.exemplo/", "", MSG_CHAVE_VAZIA, nullptr, "https://p.exemplo/"},
        {"p.exemplo", "k1", MSG_QUEIXA + PARAGRAFO_URL, "Edit1", "p.exemplo"},
        {"https://p.exemplo", "k 1", MSG_QUEIXA + PARAGRAFO_CHAVE, "Edit2", "https://p.exemplo/"},
        {"http:// x", "k 1", MSG_QUEIXA + PARAGRAFO_URL + PARAGRAFO_CHAVE, "Edit1", "http:// x"},
        {"http://portal.exemplo", "k1", MSG_OK + PARAGRAFO_HTTP, nullptr, "http://portal.exemplo/"},
    };
}

}  // namespace MensagensGravacao
