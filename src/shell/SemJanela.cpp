#include "shell/SemJanela.h"
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>
#include "log/Log.h"
#include "platform/Encerramento.h"
#include "platform/InstanciaUnica.h"
#include "platform/Interrupcao.h"
#include "platform/Protecao.h"
#include "platform/Regional.h"
#include "scan/Processa.h"
#include "scan/Vigilancia.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "shell/Atualizacoes.h"
#include "shell/Partida.h"

const char* const MSG_OUTRA_INSTANCIA = "Já existe uma instância da aplicação em execução.";

void TJanelaTexto::LinhaLog(const std::string& linha) {
    std::lock_guard<std::mutex> g(m_);
    saida_ << linha << '\n';
    saida_.flush();
}

void PartidaSemJanela(IJanelaVarredura& janela, std::ostream& erros) {
    try {
        // No window: nothing to hide, the settings loaded for the values they set, and the
        // cycles run by the caller.
        ExecutaPartida({[&janela](const std::string& linha) { janela.LinhaLog(linha); }, {},
                        [] {
                            TCamposConfiguracao campos;
                            CarregaConfiguracao(ArquivoConfiguracao(), campos);
                        },
                        {}});
    } catch (const std::exception& e) {
        erros << "ERRO: " << e.what() << std::endl;
    }
}

namespace {

// Whether another copy of this user's agent holds the guard; if so, says it on standard error.
bool OutraCopia(TInstanciaUnica& guarda) {
    if (guarda.Adquirir() != TInstanciaUnica::Estado::JaExiste) return false;
    std::cerr << MSG_OUTRA_INSTANCIA << std::endl;
    return true;
}

// One cycle on the calling thread. An error that escapes a stage ends the cycle there.
TProcessa::Desfecho UmaVarredura(IJanelaVarredura& janela, bool& escapou) {
    TProcessa p(janela);
    escapou = false;
    try {
        p.Execute();
    } catch (const std::exception& e) {
        escapou = true;
        std::cerr << "ERRO: " << e.what() << std::endl;
    } catch (...) {
        escapou = true;
        std::cerr << "ERRO: falha inesperada na varredura" << std::endl;
    }
    janela.FimVarredura();
    return p.UltimoDesfecho();
}

}  // namespace

int ExecutaUmaVez() {
    TInstanciaUnica guarda;
    if (OutraCopia(guarda)) return SAIDA_OUTRA_INSTANCIA;
    TJanelaTexto janela(std::cout);
    PartidaSemJanela(janela, std::cerr);
    bool escapou = false;
    TProcessa::Desfecho d = UmaVarredura(janela, escapou);
    if (escapou) return SAIDA_PENDENCIAS;
    switch (d) {
        case TProcessa::Desfecho::Concluida: return SAIDA_CONCLUIDA;
        case TProcessa::Desfecho::ComPendencias: return SAIDA_PENDENCIAS;
        case TProcessa::Desfecho::Interrompida: break;
    }
    return SAIDA_INTERROMPIDA;
}

int ExecutaSemJanela() {
    TInstanciaUnica guarda;
    if (OutraCopia(guarda)) return SAIDA_OUTRA_INSTANCIA;

    // Static: the request thread is never joined and may outlive this function.
    static std::mutex m;
    static std::condition_variable cv;
    static std::atomic<bool> parar{false};
    TrataPedidosDeEncerramento([](int vez) {
        if (vez > 1) std::_Exit(130);  // a second request: end now
        std::cerr << "Encerrando: a varredura em andamento e abandonada e nenhuma nova comeca." << std::endl;
        // Every wait on the portal or the ERP gives up within a fraction of a second, and
        // the cycle stops before its next stage; nothing the portal did not accept was
        // recorded, so what was under way goes again at the next start.
        PedeInterrupcao();
        // A stage that still holds on (a large file being read) is not waited for beyond
        // this: the store commits each statement on its own, so ending here loses nothing.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(PRAZO_ENCERRAMENTO_MS));
            std::cout.flush();
            std::cerr << "Encerrando sem esperar pelo fim da varredura." << std::endl;
            std::_Exit(0);
        }).detach();
        // Notified under the lock: once the main thread can take it, this thread no
        // longer touches the condition, which the process's exit then destroys.
        std::lock_guard<std::mutex> g(m);
        parar = true;
        cv.notify_all();
    });

    TJanelaTexto janela(std::cout);
    PartidaSemJanela(janela, std::cerr);
    const TLinhaVisao linha = [&janela](const std::string& l) { janela.LinhaLog(l); };
    ConfirmaAtualizacao(linha);
    // A long-running agent learns of changes instead of walking every folder every cycle.
    AtivaVigilancia();
    while (!parar.load()) {
        bool escapou = false;
        UmaVarredura(janela, escapou);
        // Between cycles: an update verified now ends this agent for the swap.
        if (!parar.load() && AtualizacaoAposVarredura(linha, "--headless")) break;
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(30), [&] { return parar.load(); });
    }
    std::cout.flush();
    // The request thread stays waiting; ending the process does not wait for it.
    return SAIDA_CONCLUIDA;
}

int ExecutaProtegerChave() {
    std::stringstream ss;
    ss << std::cin.rdbuf();
    const std::string chave = Aparado(ss.str());
    if (chave.empty()) {
        std::cerr << "Informe a chave na entrada padrao." << std::endl;
        return SAIDA_USO;
    }
    try {
        std::cout << ProtegerTexto(chave) << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "ERRO: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
