// The ordered upload queue of the folder pass.
#include "scan/FilaEnvios.h"
#include <exception>
#include "log/Log.h"
#include "platform/Erro.h"
#include "portal/ConexoesPortal.h"
#include "scan/PassoPastas.h"
#include "scan/Processa.h"
#include "settings/Configuracao.h"
#include "store/ArmazemLocal.h"
#include "store/TabelaArquivos.h"

namespace {

constexpr const char* CLASSE_ARQUIVO = "TForm1.ListFilesFolder";

// Outcomes held back behind an upload under way, at most; the walk waits beyond that.
constexpr size_t MAX_PENDENTES = 256;

void Pula(TProcessa& w, const std::string& caminho, const std::string& motivo) {
    w.FPastaFalhas += 1;
    TLog::GetInstance()->ERRO(CLASSE_ARQUIVO,
                              "ARQUIVO: " + caminho + " PULADO (" + motivo + ") - a varredura continua nos demais.");
}

}  // namespace

void ReportaInvalido(TProcessa& w, const std::string& caminho) {
    w.FPastaInvalidos += 1;
    TLog::GetInstance()->ERRO(CLASSE_ARQUIVO, "ARQUIVO: " + caminho + " XML INVÁLIDO.");
}

void TFilaEnvios::Invalido(const std::string& caminho) {
    if (guardaInvalidos) invalidos.push_back(caminho);
    ReportaInvalido(w_, caminho);
}

bool TFilaEnvios::JaEnviadoNaRota(const THashSha1& hash) { return w_.FArmazem.Enviado(RotaDoTipo(tipo_), hash); }

void TFilaEnvios::IniciaEnvio(TPendente& x) {
    x.envio = std::make_unique<TEnvioXML>(w_.ConexoesPortal(), GetUrlPortal() + RotaDoTipo(tipo_), GetChavePortal(),
                                          x.caminho, std::move(x.arq), x.hash);
    x.tipo = TPendente::TTipo::Envio;
}

// An upload the portal accepted is recorded as soon as its answer is in, not when its turn
// comes to be reported: an agent stopped in between sends again only what was under way.
// A copy met later in this cycle then counts as sent before.
void TFilaEnvios::RegistraSeAceito(TPendente& x) {
    x.registroFeito = true;
    if (!x.envio->Aceito()) return;
    try {
        RegistraEnvio(w_.FArmazem, HexSha1(x.hash), tipo_);
    } catch (const EErro& e) {
        x.falhaRegistro = e.Mensagem();
    } catch (const std::exception& e) {
        x.falhaRegistro = e.what();
    }
}

void TFilaEnvios::RegistraAceitos() {
    for (TPendente& x : pendentes_)
        if (x.tipo == TPendente::TTipo::Envio && !x.registroFeito && x.envio->Terminado()) RegistraSeAceito(x);
}

// Applies one outcome whose time has come; false when it must still wait (its upload is
// under way, or it waits for a place to start one).
bool TFilaEnvios::Aplica(TPendente& x) {
    TProcessa& w = w_;
    try {
        switch (x.tipo) {
            case TPendente::TTipo::Invalido:
                if (!x.motivo.empty())
                    TLog::GetInstance()->ERRO(CLASSE_ARQUIVO, "ARQUIVO: " + x.caminho +
                                                                  " FORA DOS LIMITES DO EXAME DE XML: " + x.motivo + ".");
                Invalido(x.caminho);
                return true;
            case TPendente::TTipo::JaEnviado:
                w.FPastaJaEnviados += 1;
                return true;
            case TPendente::TTipo::Pulado:
                Pula(w, x.caminho, x.motivo);
                return true;
            case TPendente::TTipo::Espera:
                // Every earlier outcome is applied by now: the content is as sent, or not,
                // as a one-at-a-time pass would find it here.
                if (JaEnviadoNaRota(x.hash)) {
                    w.FPastaJaEnviados += 1;
                    return true;
                }
                if (w.ConexoesPortal().EmAndamento() >= simultaneos) return false;
                IniciaEnvio(x);
                return false;
            case TPendente::TTipo::Envio:
                if (!x.envio->Terminado()) return false;
                if (!x.registroFeito) RegistraSeAceito(x);
                if (x.envio->Resultado()) {
                    if (x.falhaRegistro) {
                        Pula(w, x.caminho, *x.falhaRegistro);
                        return true;
                    }
                    w.FPastaEnviados += 1;
                    TLog::GetInstance()->INFO(CLASSE_ARQUIVO, "ARQUIVO: " + x.caminho + " ENVIADO.");
                } else {
                    w.FPastaFalhas += 1;
                }
                return true;
        }
    } catch (const EErro& e) {
        Pula(w, x.caminho, e.Mensagem());
    } catch (const std::exception& e) {
        Pula(w, x.caminho, e.what());
    }
    return true;
}

// Applies the outcomes at the head of the queue whose time has come.
void TFilaEnvios::AplicaProntos() {
    while (!pendentes_.empty()) {
        TPendente& x = pendentes_.front();
        if (!Aplica(x)) return;
        if (x.tipo == TPendente::TTipo::Envio || x.tipo == TPendente::TTipo::Espera) {
            auto it = emEnvio_.find(x.hash);
            if (it != emEnvio_.end() && --it->second == 0) emEnvio_.erase(it);
        }
        pendentes_.pop_front();
    }
}

void TFilaEnvios::Conclui(TPendente x) {
    if (x.tipo == TPendente::TTipo::Envio || x.tipo == TPendente::TTipo::Espera) ++emEnvio_[x.hash];
    pendentes_.push_back(std::move(x));
    TConexoesPortal& conexoes = w_.ConexoesPortal();
    for (;;) {
        AplicaProntos();
        if (conexoes.EmAndamento() < simultaneos && pendentes_.size() < MAX_PENDENTES) return;
        conexoes.AguardaAlguma();
        RegistraAceitos();
    }
}

void TFilaEnvios::Esvazia() {
    TConexoesPortal& conexoes = w_.ConexoesPortal();
    for (;;) {
        AplicaProntos();
        if (pendentes_.empty()) return;
        conexoes.AguardaAlguma();
        RegistraAceitos();
    }
}
