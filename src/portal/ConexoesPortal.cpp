#include "portal/ConexoesPortal.h"
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/Interrupcao.h"
#include "platform/Proxy.h"
#include "portal/RequisicaoHttp.h"

namespace {

std::atomic<long> g_divisor{1};

using relogio = std::chrono::steady_clock;

// A failure that shows no portal behind the address: nothing came back (a timeout, a
// refused connection, a name that does not resolve, a connection dropped before a byte
// of answer).
bool FalhaSemResposta(CURLcode cod, long cabecalho) {
    switch (cod) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
            return true;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return cabecalho == 0;
        default:
            return false;
    }
}

}  // namespace

void DefinirEscalaTimeoutsParaTestes(long divisor) {
    g_divisor = divisor > 0 ? divisor : 1;
}

long EscalaTimeout(long ms) {
    long d = g_divisor.load();
    return std::max(1L, ms / (d > 0 ? d : 1));
}

long long PrazoTotalMs(long conexaoMs, long respostaMs, int64_t tamanhoCorpo) {
    const long long corpo = tamanhoCorpo > 0 ? tamanhoCorpo * 1000 / TAXA_MINIMA_ENVIO : 0;
    return static_cast<long long>(conexaoMs) + respostaMs + corpo;
}

namespace {
// The overall deadline of `r`, as the tests' scale has it.
long PrazoTotalEscaladoMs(const TRequisicao& r) {
    return EscalaTimeout(static_cast<long>(std::min<long long>(PrazoTotalMs(r.conexaoMs, r.respostaMs, r.tamanhoCorpo), LONG_MAX)));
}
}  // namespace

void IniciaCurl() {
    static std::once_flag uma;
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TRequisicao::TRequisicao() {
    IniciaCurl();
    easy = curl_easy_init();
    if (!easy) throw EErro("nao foi possivel criar o cliente HTTP");
}

TRequisicao::~TRequisicao() {
    if (em) em->Retira(*this);
    if (contas) contas->LiberaCorpo(reservado);
    if (easy) curl_easy_cleanup(easy);
    if (mime) curl_mime_free(mime);
    if (cabecalhos) curl_slist_free_all(cabecalhos);
}

struct TConexoesPortal::Impl {
    CURLM* multi = nullptr;
    CURLSH* partilha = nullptr;
    std::vector<TRequisicao*> ativas;
    size_t terminadas = 0;
    size_t corpos = 0;
    TProxiesSistema proxies;
    int semResposta = 0;      // requests in a row that got no answer at all
    bool desistiu = false;    // FALHAS_SEM_RESPOSTA reached: nothing more is sent
};

TConexoesPortal::TConexoesPortal() : impl_(std::make_unique<Impl>()) {
    IniciaCurl();
    impl_->multi = curl_multi_init();
    impl_->partilha = curl_share_init();
    if (!impl_->multi || !impl_->partilha) {
        if (impl_->multi) curl_multi_cleanup(impl_->multi);
        if (impl_->partilha) curl_share_cleanup(impl_->partilha);
        throw EErro("nao foi possivel criar o cliente HTTP");
    }
    // The multi handle keeps the open connections; the TLS sessions are kept here, so that
    // a connection opened again resumes its session instead of a full handshake. One
    // thread uses both, so the share needs no locks.
    curl_share_setopt(impl_->partilha, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TConexoesPortal::~TConexoesPortal() {
    // Requests normally end before their connections; one that did not is only detached,
    // and no longer returns its body's share of the cap to these connections.
    for (TRequisicao* r : impl_->ativas) {
        curl_multi_remove_handle(impl_->multi, r->easy);
        r->em = nullptr;
        r->contas = nullptr;
    }
    curl_multi_cleanup(impl_->multi);
    curl_share_cleanup(impl_->partilha);
}

size_t TConexoesPortal::EmAndamento() const { return impl_->ativas.size(); }

bool TConexoesPortal::SemResposta() const { return impl_->desistiu; }

// A request that ends here without having been sent.
void TConexoesPortal::EncerraSemTentativa(TRequisicao& r, const std::string& erro) {
    r.resultado.erro = erro;
    r.resultado.semTentativa = true;
    r.terminada = true;
    ++impl_->terminadas;
}

// Any answer, whatever its status, shows a portal that answers; a request that timed out,
// was refused or dropped before a byte of answer came counts towards giving up. Other
// failures (a certificate refused, an answer too large, the file that changed) say nothing
// either way.
void TConexoesPortal::ContaDesfecho(const TRequisicao& r, bool semResposta) {
    Impl& m = *impl_;
    if (r.resultado.ok) {
        m.semResposta = 0;
        return;
    }
    if (!semResposta || m.desistiu) return;
    if (++m.semResposta < FALHAS_SEM_RESPOSTA) return;
    m.desistiu = true;
    TLog::GetInstance()->ERRO(
        "TConexoesPortal", "PORTAL SEM RESPOSTA: " + std::to_string(m.semResposta) +
                               " pedidos seguidos sem resposta (o ultimo: " + r.resultado.erro +
                               ") - os envios que faltam nesta varredura contam como falha sem serem tentados e "
                               "seguem na proxima.");
}

bool TConexoesPortal::ReservaCorpo(size_t n) {
    if (impl_->corpos + n > MAX_CORPOS_RESPOSTAS) return false;
    impl_->corpos += n;
    return true;
}

void TConexoesPortal::LiberaCorpo(size_t n) { impl_->corpos -= std::min(n, impl_->corpos); }

void TConexoesPortal::Inicia(TRequisicao& r) {
    if (r.terminada) {  // started anew: a request of its own again
        r.reenviada = false;
        curl_easy_setopt(r.easy, CURLOPT_FRESH_CONNECT, 0L);
    }
    r.terminada = false;
    r.resultado = {};
    if (InterrupcaoPedida()) {
        EncerraSemTentativa(r, TEXTO_INTERROMPIDO);
        return;
    }
    if (impl_->desistiu) {
        EncerraSemTentativa(r, "o portal nao respondeu aos ultimos pedidos desta varredura");
        return;
    }
    // A request sent again on a connection of its own keeps the deadline it started with.
    if (!r.reenviada) r.prazo = relogio::now() + std::chrono::milliseconds(PrazoTotalEscaladoMs(r));
    r.erroCertificado.clear();
    r.conectado = false;
    r.antesEnviados = -1;
    r.ultimo = relogio::now();
    curl_easy_setopt(r.easy, CURLOPT_HTTPHEADER, r.cabecalhos);
    curl_easy_setopt(r.easy, CURLOPT_SHARE, impl_->partilha);
    curl_easy_setopt(r.easy, CURLOPT_PRIVATE, static_cast<void*>(&r));
    r.contas = this;
    AplicaProxy(r);
    if (curl_multi_add_handle(impl_->multi, r.easy) != CURLM_OK) {
        r.resultado.erro = curl_easy_strerror(CURLE_FAILED_INIT);
        r.terminada = true;
        ++impl_->terminadas;
        return;
    }
    r.em = this;
    impl_->ativas.push_back(&r);
}

// The proxy the system names for the request's URL. Where the system leaves it to the HTTP
// layer (Linux), libcurl reads the environment itself; otherwise the system's answer is
// the whole answer: its proxy with nothing bypassed, or none at all, whatever the
// environment says.
void TConexoesPortal::AplicaProxy(TRequisicao& r) {
    const TRotaProxy rota = impl_->proxies.Para(r.url);
    switch (rota.modo) {
    case TRotaProxy::TModo::Padrao:
        break;
    case TRotaProxy::TModo::Direto:
        curl_easy_setopt(r.easy, CURLOPT_PROXY, "");
        break;
    case TRotaProxy::TModo::Proxy:
        curl_easy_setopt(r.easy, CURLOPT_PROXY, rota.proxy.c_str());
        curl_easy_setopt(r.easy, CURLOPT_NOPROXY, "");
        break;
    }
}

void TConexoesPortal::Retira(TRequisicao& r) {
    curl_multi_remove_handle(impl_->multi, r.easy);
    auto& a = impl_->ativas;
    a.erase(std::remove(a.begin(), a.end(), &r), a.end());
    r.em = nullptr;
}

void TConexoesPortal::Encerra(TRequisicao& r) {
    Retira(r);
    r.terminada = true;
    ++impl_->terminadas;
}

void TConexoesPortal::Aguarda(TRequisicao& r) {
    while (!r.terminada) Rodada();
}

void TConexoesPortal::AguardaAlguma() {
    const size_t antes = impl_->terminadas;
    while (impl_->terminadas == antes && !impl_->ativas.empty()) Rodada();
}

// A kept connection that the portal closed just as a request went out on it: the send
// failed, so the request never reached the portal whole and no answer came; it goes once
// more, on a connection of its own. libcurl does the same itself when it sees the close
// before the body goes, or when a kept connection gives nothing back; a reset that arrives
// while the body is going it leaves to the caller.
bool TConexoesPortal::EnviaDeNovo(TRequisicao& r, int cod) {
    if (cod != CURLE_SEND_ERROR || r.reenviada) return false;
    long novas = -1, cabecalho = -1;
    curl_easy_getinfo(r.easy, CURLINFO_NUM_CONNECTS, &novas);
    curl_easy_getinfo(r.easy, CURLINFO_HEADER_SIZE, &cabecalho);
    if (novas != 0 || cabecalho != 0) return false;
    Retira(r);
    r.reenviada = true;
    r.erro[0] = '\0';
    curl_easy_setopt(r.easy, CURLOPT_FRESH_CONNECT, 1L);
    Inicia(r);
    return true;
}

// One turn of the requests under way. The connection timeout is libcurl's; the response
// timeout of each request runs from the last byte of it that went out: a slow but moving
// upload is not cut, and once the request is sent the whole answer must come within the
// timeout. Bytes of the answer do not restart it, or a server dribbling one byte a second
// would hold the cycle for as long as it liked.
//
// Above both, every request has its overall deadline from its start (PrazoTotalMs): a
// portal that reads the body a few bytes at a time, each restarting the timer above, still
// ends it there. And once the agent is asked to end, every request ends at the next turn,
// within a tenth of a second, unsent or unanswered: nothing it carried counts as accepted.
void TConexoesPortal::Rodada() {
    const size_t antes = impl_->terminadas;
    if (InterrupcaoPedida()) {
        while (!impl_->ativas.empty()) {
            TRequisicao& r = *impl_->ativas.front();
            r.resultado.erro = TEXTO_INTERROMPIDO;
            Encerra(r);
        }
        return;
    }
    int rodando = 0;
    CURLMcode mc = curl_multi_perform(impl_->multi, &rodando);
    if (mc != CURLM_OK) {
        const std::string texto = curl_multi_strerror(mc);
        while (!impl_->ativas.empty()) {
            TRequisicao& r = *impl_->ativas.front();
            r.resultado.erro = texto;
            Encerra(r);
        }
        return;
    }

    int restantes = 0;
    while (CURLMsg* m = curl_multi_info_read(impl_->multi, &restantes)) {
        if (m->msg != CURLMSG_DONE) continue;
        CURL* easy = m->easy_handle;
        const CURLcode cod = m->data.result;  // m is gone once the handle is removed
        void* dono = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &dono);
        TRequisicao& r = *static_cast<TRequisicao*>(dono);
        if (cod != CURLE_OK && EnviaDeNovo(r, cod)) continue;
        TResultadoHttp& res = r.resultado;
        long cabecalho = 0;
        curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &cabecalho);
        const bool semResposta = cod != CURLE_OK && r.erroCertificado.empty() && FalhaSemResposta(cod, cabecalho);
        if (cod != CURLE_OK) {
            res.erro = !r.erroCertificado.empty() ? r.erroCertificado
                       : r.erro[0]                ? std::string(r.erro)
                                                  : std::string(curl_easy_strerror(cod));
            while (!res.erro.empty() && (res.erro.back() == '\n' || res.erro.back() == '\r')) res.erro.pop_back();
        } else {
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &res.status);
            res.ok = true;
            res.corpo = std::move(r.corpo);
        }
        Encerra(r);
        ContaDesfecho(r, semResposta);
    }

    const auto agora = relogio::now();
    int espera = 100;
    for (size_t i = 0; i < impl_->ativas.size();) {
        TRequisicao& r = *impl_->ativas[i];
        curl_off_t preparo = 0, enviados = 0;
        long cabecalho = 0;
        curl_easy_getinfo(r.easy, CURLINFO_PRETRANSFER_TIME_T, &preparo);
        curl_easy_getinfo(r.easy, CURLINFO_SIZE_UPLOAD_T, &enviados);
        curl_easy_getinfo(r.easy, CURLINFO_HEADER_SIZE, &cabecalho);
        if (!r.conectado && (preparo > 0 || enviados > 0 || cabecalho > 0)) {
            r.conectado = true;
            r.ultimo = agora;
        }
        if (enviados != r.antesEnviados) {
            r.antesEnviados = enviados;
            r.ultimo = agora;
        }
        if (agora >= r.prazo) {
            curl_off_t recebidos = 0;
            curl_easy_getinfo(r.easy, CURLINFO_SIZE_DOWNLOAD_T, &recebidos);
            r.resultado.erro = "tempo total esgotado: o pedido passou de " + std::to_string(PrazoTotalEscaladoMs(r)) +
                               " ms (o limite para " + std::to_string(r.tamanhoCorpo) + " bytes de envio), com " +
                               std::to_string(enviados) + " bytes enviados e " + std::to_string(recebidos) +
                               " recebidos";
            Encerra(r);
            // Nothing answered within the whole life of the request.
            ContaDesfecho(r, cabecalho == 0);
            continue;
        }
        {
            const auto resta = std::chrono::ceil<std::chrono::milliseconds>(r.prazo - agora);
            espera = static_cast<int>(std::min<long long>(espera, resta.count()));
        }
        if (r.conectado) {
            const auto limite = std::chrono::milliseconds(EscalaTimeout(r.respostaMs));
            const auto passou = agora - r.ultimo;
            if (passou >= limite) {
                curl_off_t recebidos = 0;
                curl_easy_getinfo(r.easy, CURLINFO_SIZE_DOWNLOAD_T, &recebidos);
                // The same words libcurl uses for its own timeouts.
                r.resultado.erro = std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                                   ": Operation timed out after " + std::to_string(limite.count()) +
                                   " milliseconds with " + std::to_string(recebidos) + " bytes received";
                Encerra(r);  // the connection goes with the request
                ContaDesfecho(r, cabecalho == 0);
                continue;
            }
            // Rounded up, so the deadline is never checked early.
            const auto resta = std::chrono::ceil<std::chrono::milliseconds>(limite - passou);
            espera = static_cast<int>(std::min<long long>(espera, resta.count()));
        }
        ++i;
    }
    if (impl_->terminadas == antes && !impl_->ativas.empty())
        curl_multi_poll(impl_->multi, nullptr, 0, espera, nullptr);
}
