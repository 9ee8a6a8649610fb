// The folder settings' lines: each folder of a setting in turn, with its warnings, its
// counts added to the cycle's and its summary in the log and in the log view.
#include <exception>
#include <string>
#include "log/Log.h"
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Regional.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "scan/Resumo.h"
#include "settings/Configuracao.h"

namespace {
constexpr const char* CLASSE_PASTA = "TProcessa.ProcessaPasta";
}  // namespace

void TProcessa::ProcessaCampo(const std::string& lista, uint8_t tipo, const std::string& chave) {
    bool algum = false;
    size_t ini = 0;
    for (;;) {
        const size_t fim = lista.find(';', ini);
        const std::string peca = Aparado(lista.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini));
        if (!peca.empty()) {
            algum = true;
            ProcessaPasta(peca, tipo, chave);
        }
        if (fim == std::string::npos) break;
        ini = fim + 1;
    }
    if (!algum) ProcessaPasta("", tipo, chave);
}

void TProcessa::ProcessaPasta(const std::string& pasta, uint8_t tipo, const std::string& chave) {
    TLog* log = TLog::GetInstance();
    auto falha = [&](const std::string& texto) {
        log->ERRO(CLASSE_PASTA, "ERRO: " + texto);
        LogMemo("Ocorreu um erro: " + texto);
        LogMemo(Carimbo());
        LogMemo("");
    };
    try {
        if (Aparado(pasta).empty()) {
            log->INFO(CLASSE_PASTA, "AVISO: pasta \"" + chave + "\" nao preenchida na configuracao - ignorada.");
            LogMemo(Carimbo() + " - Aviso: pasta \"" + chave + "\" nao preenchida na configuracao - ignorada.");
            LogMemo("");
            return;
        }
        log->INFO(CLASSE_PASTA, "PROCESSANDO :" + pasta);

        if (!EhPasta(pasta)) {
            log->ERRO(CLASSE_PASTA, "PASTA: " + pasta + " (campo \"" + chave + "\") - NÃO EXISTE.");
            LogMemo(Carimbo() + " - Aviso: a pasta do campo \"" + chave + "\" não existe: " + pasta);
            LogMemo("");
            return;
        }

        log->INFO(CLASSE_PASTA, "PASTA: " + pasta);
        LogMemo(Carimbo() + " - Iniciando leitura: " + pasta);

        FPastaEnviados = 0;
        FPastaJaEnviados = 0;
        FPastaFalhas = 0;
        FPastaInvalidos = 0;

        ListFilesFolder(*this, pasta, tipo, MascaraDoTipo(tipo));

        FTotEnviados += FPastaEnviados;
        FTotJaEnviados += FPastaJaEnviados;
        FTotFalhas += FPastaFalhas;
        FTotInvalidos += FPastaInvalidos;

        const TContagem pastaContagem{FPastaEnviados, FPastaJaEnviados, FPastaInvalidos, FPastaFalhas};
        if (pastaContagem.Pendencias())
            log->ERRO(CLASSE_PASTA, "LEITURA CONCLUIDA COM PENDENCIAS: " + pasta + " - " + ResumoLog(pastaContagem) + ".");
        else
            log->INFO(CLASSE_PASTA, "LEITURA CONCLUIDA: " + pasta + " - " + ResumoLog(pastaContagem) + ".");

        LogMemo(Carimbo() + " - Leitura concluída: " + pasta);
        LogMemo(ResumoTela(pastaContagem));
        LogMemo("");
    } catch (const EErro& e) {
        falha(e.TextoCompleto());
    } catch (const std::exception& e) {
        falha(e.what());
    }
}
