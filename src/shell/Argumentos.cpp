/*
 * Turns the command line into one run mode and builds the Portuguese help text. The mode is
 * decided from the argument count and an exact match of a single option, without opening any file
 * or changing any state. The help is assembled at run time from a shared text and three pieces
 * picked at compile time for Windows or for other systems: the update notes, the program name and
 * the way to stop a headless run. The two functions do not share a list of options, so a new
 * option has to be added to both.
 */
#include "shell/Argumentos.h"
#include <cstring>

// Options do not combine: one argument at most, compared whole and with regard to case, so
// "--Once" and "--once --headless" both give Invalido. The updater's own switch is not known here
// either; with its six values it makes argc 8 and would come out as Invalido, so it has to be
// picked out before this call.
TModo ModoDosArgumentos(int argc, char** argv) {
    // Also covers argc 0, where reading argv[1] would run past the argument list.
    if (argc <= 1) return TModo::Desktop;
    if (argc > 2) return TModo::Invalido;
    const char* a = argv[1];
    if (!std::strcmp(a, "--headless")) return TModo::SemJanela;
    if (!std::strcmp(a, "--once")) return TModo::UmaVez;
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) return TModo::Ajuda;
    if (!std::strcmp(a, "--proteger-chave")) return TModo::ProtegerChave;
    // An empty argument ends here too, since argc is then 2 and "" matches no option. A caller
    // that starts the agent for the window must pass no argument at all.
    return TModo::Invalido;
}

// Both branches of the #ifdef must define the same three names, because the return expression
// below uses them without a condition of its own.
std::string TextoAjuda() {
#ifdef _WIN32
    // Ends with a blank line of its own, as the other branch does, so that the options heading
    // stays separated whichever text is built in.
    const char* const atualizacoes =
        "Atualizações: com [ATUALIZACAO] Url (um endereço https://; vazio, o padrão, as\n"
        "desliga; o instalador aceita /ATUALIZACAO=URL), o agente consulta uma vez por dia,\n"
        "depois de uma varredura, o manifesto vendrill.manifesto desse canal. Só instala uma\n"
        "versão mais nova cujo manifesto foi assinado (Ed25519) pela chave pública\n"
        "vendrill-atualizacao.pub que o instalador gravou ao lado do executável, e cujo\n"
        "instalador tem o tamanho e o SHA-256 do manifesto; qualquer outra coisa é recusada\n"
        "com uma linha ERRO no log, e o agente segue na versão em uso. Uma versão nova que\n"
        "não confirma a partida em 60 s é desfeita e não é tentada de novo. O contador\n"
        "publica uma versão com a ferramenta vendrill-assina-atualizacao (veja o README).\n"
        "\n";
    const char* const programa = "vendrill.exe";
    // Continues a sentence: the shared text stops after "vão para a saída" and this piece supplies
    // "padrão." with the indentation of the option column. Rewording either side means checking
    // the joined result on both systems.
    const char* const parar =
        "                     padrão. Ctrl+C, Ctrl+Break ou o fechamento do console encerram\n"
        "                     o agente em poucos segundos: a varredura em andamento é\n"
        "                     abandonada (o que o painel não confirmou segue na próxima) e\n"
        "                     nenhuma nova começa. Um segundo pedido encerra na hora.\n";
#else
    const char* const atualizacoes =
        "Atualizações: no Linux o agente é atualizado pelos pacotes do sistema;\n"
        "[ATUALIZACAO] Url só vale para o agente do Windows.\n"
        "\n";
    const char* const programa = "vendrill";
    const char* const parar =
        "                     padrão. Ctrl+C (SIGINT) ou SIGTERM encerram o agente em poucos\n"
        "                     segundos: a varredura em andamento é abandonada (o que o painel\n"
        "                     não confirmou segue na próxima) e nenhuma nova começa. Um\n"
        "                     segundo sinal encerra na hora.\n";
#endif
    // The first operand must be a std::string: a literal plus the pointer `programa` would not
    // compile. From there each + appends to that string.
    return std::string("Uso: ") + programa +
           " [opção]\n"
           "\n"
           "Envia ao painel do contador os XML fiscais das pastas configuradas e as situações\n"
           "dos documentos do ERP. As configurações ficam no arquivo .ini ao lado do\n"
           "executável (o caminho do executável com \".ini\").\n"
           "\n"
           "Sem opção, roda o agente na área de notificação, com a sua janela: uma varredura\n"
           "ao iniciar e outra 30 segundos depois do fim de cada uma. Só uma cópia roda por\n"
           "usuário; sai pelo menu \"Sair\" do ícone.\n"
           "\n"
           "A URL do portal deve começar com https://. Com http:// para outro computador, a\n"
           "chave do contador e os documentos viajam pela rede sem proteção (sem criptografia);\n"
           "o log avisa a cada varredura.\n"
           "\n" +
           std::string(atualizacoes) +
           "Opções:\n"
           "  --headless         roda o mesmo agente sem janela (servidor do ERP, tarefa\n"
           "                     agendada): uma varredura ao iniciar e outra 30 segundos depois\n"
           "                     do fim de cada uma; as linhas do log da janela vão para a saída\n" +
           parar +
           "  --once             roda uma única varredura e sai. Código de saída:\n"
           "                       0  concluída sem pendências\n"
           "                       1  concluída com pendências (arquivos inválidos ou com falha\n"
           "                          de envio, ou um canal do banco do ERP que falhou ou\n"
           "                          teve um lote recusado: tudo será re-tentado)\n"
           "                       2  interrompida: URL ou chave do contador ausente no .ini,\n"
           "                          ou chave recusada pelo painel\n"
           "                       3  outra cópia do agente já está em execução\n"
           "  --proteger-chave   lê a chave do contador da entrada padrão e escreve a forma\n"
           "                     protegida, para gravar em [WEBSERVICE] Key (instaladores).\n"
           "  --help, -h         mostra esta ajuda.\n";
}
