#include "portal/uFileUploadXML.h"
#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include "log/Log.h"
#include "platform/Arquivos.h"
#include "platform/CertificadoServidor.h"
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "platform/Proxy.h"
#include "platform/Sha.h"
#include "portal/JsonWriter.h"
#include "portal/RequisicaoHttp.h"
#include "portal/RespostaPortal.h"

namespace {

constexpr const char* ROTA_CONFERIR = "api/docs/nfenfce/upload";
constexpr const char* TIPO_ARQUIVO_XML = "application/vnd.embarcadero.firedac+xml";

// The file's bytes as the request reads them. With an expected digest, the bytes sent are
// hashed on the way, and the last piece is held back until the digest of everything sent
// matches: a file rewritten after its check never reaches the portal as a whole request,
// so `arquivos` can only ever record what the portal received.
struct TEnvioArquivo {
    TArquivoLeitura& arq;
    int64_t tamanho = 0;
    const THashSha1* esperado = nullptr;
    std::unique_ptr<TSha1> md;
    int64_t lidos = 0;
    bool divergiu = false;
};

size_t GuardaCorpo(char* dados, size_t tam, size_t n, void* arg) {
    auto* r = static_cast<TRequisicao*>(arg);
    size_t total = tam * n;
    const size_t depois = r->corpo.size() + total;
    if (depois > MAX_CORPO_RESPOSTA) return 0;  // libcurl reports a write error
    if (r->contas && !r->contas->ReservaCorpo(total)) return 0;
    r->reservado += total;
    // Grown by doubling up to the cap, never past it: several answers may be under way.
    if (depois > r->corpo.capacity())
        r->corpo.reserve(std::min(MAX_CORPO_RESPOSTA, std::max(depois, 2 * r->corpo.capacity())));
    r->corpo.append(dados, total);
    return total;
}

size_t LeArquivo(char* buf, size_t tam, size_t n, void* arg) {
    auto* e = static_cast<TEnvioArquivo*>(arg);
    const int64_t resta = e->tamanho - e->lidos;
    size_t pedir = tam * n;
    if (static_cast<int64_t>(pedir) > resta) pedir = static_cast<size_t>(resta);
    if (pedir == 0) return 0;
    size_t lidos = 0;
    try {
        lidos = e->arq.Le(buf, pedir);
        if (e->md) e->md->Atualiza(buf, lidos);
    } catch (const std::exception&) {
        return CURL_READFUNC_ABORT;
    }
    e->lidos += static_cast<int64_t>(lidos);
    // A file that shrank ends early: libcurl then fails the request for the missing bytes.
    if (e->md && e->lidos == e->tamanho) {
        try {
            if (e->md->Final() != *e->esperado) e->divergiu = true;
        } catch (const std::exception&) {
            e->divergiu = true;
        }
        e->md.reset();
        if (e->divergiu) return CURL_READFUNC_ABORT;
    }
    return lidos;
}

int BuscaArquivo(void* arg, curl_off_t pos, int origem) {
    auto* e = static_cast<TEnvioArquivo*>(arg);
    // libcurl only ever rewinds a body to send it again from the start.
    if (origem != SEEK_SET || pos != 0 || !e->arq.Posiciona(0)) return CURL_SEEKFUNC_FAIL;
    e->lidos = 0;
    e->divergiu = false;
    if (e->esperado) {
        try {
            e->md = std::make_unique<TSha1>();
        } catch (const std::exception&) {
            return CURL_SEEKFUNC_FAIL;
        }
    }
    return CURL_SEEKFUNC_OK;
}

// A base URL may hold what a URL cannot: the settings accept a blank after the host, and
// libcurl refuses such a URL outright, so nothing would ever be sent. Those bytes travel
// percent-encoded: blanks and other control characters, and bytes outside ASCII (which
// HTTP does not carry raw). Everything else, an existing %XX included, is left as typed,
// and so is the host, which libcurl checks (and converts, when international) itself.
std::string UrlParaEnvio(const std::string& url) {
    const size_t esquema = url.find("://");
    if (esquema == std::string::npos) return url;
    const size_t caminho = url.find('/', esquema + 3);
    if (caminho == std::string::npos) return url;
    static const char HEX[] = "0123456789ABCDEF";
    std::string s = url.substr(0, caminho);
    for (size_t i = caminho; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c >= 0x7F) {
            s += '%';
            s += HEX[c >> 4];
            s += HEX[c & 0xF];
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

// Runs once the connection is up (TLS included) and before a byte of the request goes out.
// Where the TLS layer is Windows' own, the server's certificate is checked here as well:
// Schannel under Wine completes the handshake whatever the certificate.
int AntesDoPedido(void* arg, char*, char*, int, int) {
    auto* r = static_cast<TRequisicao*>(arg);
    if (!r->https) return CURL_PREREQFUNC_OK;
    // A kept connection had its certificate checked when it was made.
    long novas = 0;
    if (curl_easy_getinfo(r->easy, CURLINFO_NUM_CONNECTS, &novas) == CURLE_OK && novas == 0) return CURL_PREREQFUNC_OK;
    const curl_tlssessioninfo* tls = nullptr;
    if (curl_easy_getinfo(r->easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls) {
        r->erroCertificado = "nao foi possivel ler a conexao TLS";
        return CURL_PREREQFUNC_ABORT;
    }
    if (tls->backend != CURLSSLBACKEND_SCHANNEL) return CURL_PREREQFUNC_OK;  // OpenSSL checked it all
    r->erroCertificado = ConfereCertificadoSchannel(tls->internals, r->host);
    return r->erroCertificado.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

void Configura(TRequisicao& r, const std::string& url, long conexaoMs, long respostaMs) {
    CURL* h = r.easy;
    r.url = UrlParaEnvio(url);
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    const TDestinoUrl destino = DestinoDaUrl(r.url);
    r.host = destino.host;
    r.https = destino.esquema == "https";
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, AntesDoPedido);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &r);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Windows' TLS checks the certificate's revocation too, and by default fails every request
    // when the revocation servers cannot be reached (a firewall, a proxy): there it checks
    // when it can. Chain and host name are always verified; other TLS backends ignore this.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    // TLS 1.2 at the least, on every system. On Windows libcurl hands Schannel the versions it
    // may offer (Windows 7 SP1 and 8.1 would offer TLS 1.0 alone if left to themselves): left to
    // its default the list holds 1.0 and 1.1 too, and a server, or a box in the middle, that
    // answers with one of them would be taken.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, EscalaTimeout(conexaoMs));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, r.erro);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, GuardaCorpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &r);
    r.conexaoMs = conexaoMs;
    r.respostaMs = respostaMs;
    // No "Expect: 100-continue" on large bodies: the request carries only the headers the
    // protocol names, and a server that ignores the expectation costs no extra second.
    r.cabecalhos = curl_slist_append(r.cabecalhos, "Expect:");
}

}  // namespace

void ConfiguraRequisicao(TRequisicao& r, const std::string& url, long conexaoMs, long respostaMs) {
    Configura(r, url, conexaoMs, respostaMs);
}

namespace {

// The file name as it goes into the part header, before libcurl quotes it. A double quote
// (and a backslash, which the name rule never leaves in) travels as a MIME quoted-pair,
// \" - libcurl does that under CURLMIMEOPT_FORMESCAPE - which form parsers such as PHP's
// read back as the same character; percent-encoding it would reach the portal as "%22".
// CR and LF cannot travel inside a header line in any quoted form a form parser undoes,
// so they take the HTML form escapes %0D and %0A. A name whose bytes are not UTF-8 is taken
// as Windows-1252, like every other text read from the disk.
std::string NomeNoCabecalho(const std::string& caminho) {
    std::string nome;
    for (char c : TextoLocalParaUtf8(NomeArquivoUpload(caminho))) {
        if (c == '\r') nome += "%0D";
        else if (c == '\n') nome += "%0A";
        else nome += c;
    }
    return nome;
}

// A portal may echo the key back in an answer ("chave X desconhecida"); the texts taken
// from answers have it blanked before they reach the log, the log view or a message, as
// it is written raw and as the JSON writer writes it. A key of a few characters cannot be
// told from ordinary words in the answer, so only keys of 6 or more are blanked.
std::string SemChave(std::string texto, const std::string& chave) {
    if (chave.size() < 6) return texto;
    std::string escrita = JsonTexto(chave);
    escrita = escrita.substr(1, escrita.size() - 2);
    for (const std::string& forma : {chave, escrita}) {
        for (size_t p = texto.find(forma); p != std::string::npos; p = texto.find(forma, p + 3))
            texto.replace(p, forma.size(), "***");
    }
    return texto;
}

// Both multipart forms begin with the key.
void ParteChave(TRequisicao& r, const std::string& chave) {
    r.mime = curl_mime_init(r.easy);
    if (!r.mime) throw EErro("nao foi possivel montar o formulario");
    curl_mimepart* p = curl_mime_addpart(r.mime);
    curl_mime_name(p, CAMPO_FORM_CHAVE);
    curl_mime_data(p, chave.data(), chave.size());
}

}  // namespace

std::string NomeArquivoUpload(const std::string& caminho) {
    size_t p = caminho.find_last_of("\\:");
    return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

TResultadoChave ConferirChave(const std::string& urlBase, const std::string& chave) {
    TConexoesPortal conexoes;
    return ConferirChave(conexoes, urlBase, chave);
}

TResultadoChave ConferirChave(TConexoesPortal& conexoes, const std::string& urlBase, const std::string& chave) {
    TResultadoChave r;
    TRequisicao req;
    Configura(req, urlBase + ROTA_CONFERIR, CONFERIR_CONEXAO_MS, CONFERIR_RESPOSTA_MS);
    ParteChave(req, chave);
    curl_easy_setopt(req.easy, CURLOPT_MIMEPOST, req.mime);
    conexoes.Inicia(req);
    conexoes.Aguarda(req);
    const TResultadoHttp& h = req.resultado;
    if (!h.ok) {
        r.mensagem = "nao foi possivel falar com o portal: " + h.erro;
        return r;
    }
    if (h.status == 403) {
        r.resultado = 1;
        TRespostaPortal resp = LerRespostaPortal(DecodificaUtf8(h.corpo));
        if (resp.temMsg) r.mensagem = SemChave(resp.msg, chave);
        if (r.mensagem.empty()) r.mensagem = "o portal recusou a chave (403).";
        return r;
    }
    if (h.status == 404) {
        r.mensagem = "a URL do portal parece errada (404 em " + urlBase + ").";
        return r;
    }
    r.resultado = 0;
    return r;
}

// The file comes before the request that reads it, so it is released after it.
struct TEnvioXML::Impl {
    std::string arquivo;
    std::string chave;
    std::unique_ptr<TArquivoLeitura> dono;  // the open file being sent
    std::optional<THashSha1> esperado;
    std::optional<TEnvioArquivo> envio;
    TRequisicao req;
    bool lido = false;
    bool aceito = false;
    std::string linha;  // the log line of an answer that is not an acceptance
};

namespace {

std::unique_ptr<TArquivoLeitura> AbreParaEnvio(const std::string& arquivo) {
    try {
        return std::make_unique<TArquivoLeitura>(arquivo);
    } catch (const EErro& e) {
        throw EErro("nao foi possivel abrir o arquivo " + arquivo + ": " + e.Mensagem());
    }
}

}  // namespace

TEnvioXML::TEnvioXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
                     const std::string& arquivo)
    : TEnvioXML(conexoes, url, chave, arquivo, AbreParaEnvio(arquivo), std::nullopt) {}

TEnvioXML::TEnvioXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
                     const std::string& arquivo, std::unique_ptr<TArquivoLeitura> f,
                     std::optional<THashSha1> esperado)
    : conexoes_(conexoes), impl_(std::make_unique<Impl>()) {
    impl_->dono = std::move(f);
    Prepara(url, chave, arquivo, *impl_->dono, esperado);
}

void TEnvioXML::Prepara(const std::string& url, const std::string& chave, const std::string& arquivo,
                        TArquivoLeitura& f, std::optional<THashSha1> esperado) {
    Impl& m = *impl_;
    m.arquivo = arquivo;
    m.chave = chave;
    m.esperado = esperado;
    TEnvioArquivo& envio =
        m.envio.emplace(TEnvioArquivo{f, f.Info().tamanho, m.esperado ? &*m.esperado : nullptr, nullptr});
    if (BuscaArquivo(&envio, 0, SEEK_SET) != CURL_SEEKFUNC_OK)
        throw EErro("nao foi possivel ler o arquivo " + arquivo + " desde o inicio");

    TRequisicao& req = m.req;
    Configura(req, url, UPLOAD_CONEXAO_MS, UPLOAD_RESPOSTA_MS);
    req.tamanhoCorpo = envio.tamanho;
    ParteChave(req, chave);
    curl_mimepart* p = curl_mime_addpart(req.mime);
    curl_mime_name(p, CAMPO_FORM_ARQUIVO);
    curl_mime_filename(p, NomeNoCabecalho(arquivo).c_str());
    curl_mime_type(p, TIPO_ARQUIVO_XML);
    curl_mime_data_cb(p, static_cast<curl_off_t>(envio.tamanho), LeArquivo, BuscaArquivo, nullptr, &envio);
    curl_easy_setopt(req.easy, CURLOPT_MIME_OPTIONS, static_cast<long>(CURLMIMEOPT_FORMESCAPE));
    curl_easy_setopt(req.easy, CURLOPT_MIMEPOST, req.mime);
    conexoes_.Inicia(req);
}

TEnvioXML::~TEnvioXML() = default;

bool TEnvioXML::Terminado() const { return impl_->req.terminada; }

// The answer as UploadXML reads it, once: accepted, or the line that says why not.
void TEnvioXML::Le() {
    Impl& m = *impl_;
    if (m.lido) return;
    conexoes_.Aguarda(m.req);
    m.lido = true;
    const TResultadoHttp& h = m.req.resultado;
    const std::string& arquivo = m.arquivo;
    const std::string& chave = m.chave;
    if (m.envio->divergiu) {
        m.linha = "Falha HTTP em " + arquivo +
                  ": o arquivo mudou depois de conferido; o envio foi interrompido e sera refeito na proxima varredura";
        return;
    }
    if (!h.ok) {
        if (!h.semTentativa) m.linha = "Falha HTTP em " + arquivo + ": " + h.erro;
        return;
    }
    std::string corpo = TextoLocalParaUtf8(h.corpo);
    TRespostaPortal resp = LerRespostaPortal(corpo);
    if (!resp.json) {
        m.linha = "RESPOSTA NAO E JSON em " + arquivo + " -> " +
                  SemChave(PrimeirosCaracteres(corpo, CARACTERES_RESPOSTA_NO_LOG), chave);
        return;
    }
    if (resp.temMsg) {
        if (resp.Aceita()) {
            m.aceito = true;
            return;
        }
        m.linha = "RECUSADO em " + arquivo + " -> " + SemChave(corpo, chave);
        return;
    }
    m.linha = "RESPOSTA SEM msg em " + arquivo + " -> " + SemChave(RespostaParaLog(corpo), chave);
}

bool TEnvioXML::Aceito() {
    Le();
    return impl_->aceito;
}

bool TEnvioXML::Resultado() {
    Le();
    if (!impl_->aceito && !impl_->linha.empty()) TLog::GetInstance()->ERRO("UploadXML", impl_->linha);
    return impl_->aceito;
}

bool UploadXML(const std::string& url, const std::string& chave, const std::string& arquivo) {
    TConexoesPortal conexoes;
    return UploadXML(conexoes, url, chave, arquivo);
}

bool UploadXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
               const std::string& arquivo) {
    TEnvioXML envio(conexoes, url, chave, arquivo);
    return envio.Resultado();
}

bool UploadJSON(const std::string& url, const std::string& json) {
    TConexoesPortal conexoes;
    return UploadJSON(conexoes, url, json);
}

bool UploadJSON(TConexoesPortal& conexoes, const std::string& url, const std::string& json) {
    TRequisicao req;
    Configura(req, url, UPLOAD_CONEXAO_MS, UPLOAD_RESPOSTA_MS);
    req.cabecalhos = curl_slist_append(req.cabecalhos, "Content-Type: application/json");
    curl_easy_setopt(req.easy, CURLOPT_POST, 1L);
    curl_easy_setopt(req.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
    req.tamanhoCorpo = static_cast<int64_t>(json.size());
    curl_easy_setopt(req.easy, CURLOPT_POSTFIELDS, json.data());

    conexoes.Inicia(req);
    conexoes.Aguarda(req);
    const TResultadoHttp& h = req.resultado;
    TLog* log = TLog::GetInstance();
    if (!h.ok) {
        if (!h.semTentativa) log->ERRO("UploadJSON", "Falha HTTP: " + h.erro);
        return false;
    }
    const std::string corpo = DecodificaUtf8(h.corpo);
    TRespostaPortal resp = LerRespostaPortal(corpo);
    if (!resp.json) return false;
    if (resp.objeto && resp.Aceita()) return true;
    // The key travels inside the batch's envelope.
    std::string chave;
    auto envelope = nlohmann::json::parse(json, nullptr, false);
    if (envelope.is_object() && envelope.contains("key") && envelope["key"].is_string())
        chave = envelope["key"].get<std::string>();
    log->ERRO("UploadJSON", SemChave(RespostaParaLog(corpo), chave));
    return false;
}
