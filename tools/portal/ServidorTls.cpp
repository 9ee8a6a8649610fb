/*
 * Sets up an OpenSSL server context from the given options and keeps a small JSON file with its
 * counts of full and resumed handshakes. GravaContagemTls stores the path in g_arquivo and hooks
 * AposHandshake, which takes fresh counts from ContagemTls after a handshake and rewrites the
 * file. g_mutex covers both the path and the writing, since handshakes may end on several threads
 * at once.
 */
#include "ServidorTls.h"
#include <cstdio>
#include <mutex>

bool PreparaContextoTls(SSL_CTX& ctx, const TOpcoesTls& o) {
    int versao = 0;
    if (o.versao == 11) {
        // An old server's TLS 1.1, which OpenSSL 3 offers only at security level 0.
        versao = TLS1_1_VERSION;
        SSL_CTX_set_security_level(&ctx, 0);
        if (SSL_CTX_set_cipher_list(&ctx, "DEFAULT:@SECLEVEL=0") != 1) return false;
    } else if (o.versao == 12) versao = TLS1_2_VERSION;
    else if (o.versao == 13) versao = TLS1_3_VERSION;
    else if (o.versao != 0) return false;
    // Equal minimum and maximum pin one version; with 0 only the floor below is set.
    if (versao && (SSL_CTX_set_min_proto_version(&ctx, versao) != 1 || SSL_CTX_set_max_proto_version(&ctx, versao) != 1))
        return false;
    if (!versao && SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) return false;
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Sessions resume as a web server in front of a portal resumes them: from its cache
    // (TLS 1.2 session ids) and from the tickets it hands out (both versions).
    SSL_CTX_set_session_cache_mode(&ctx, SSL_SESS_CACHE_SERVER);
    static const unsigned char contexto[] = "vendrill-portal";
    // The length leaves out the literal's closing NUL.
    SSL_CTX_set_session_id_context(&ctx, contexto, sizeof contexto - 1);
    return SSL_CTX_use_certificate_chain_file(&ctx, o.certificado.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, o.chave.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
}

TContagemTls ContagemTls(SSL_CTX* ctx) {
    TContagemTls c;
    if (!ctx) return c;
    c.retomados = SSL_CTX_sess_hits(ctx);
    // Accepted handshakes include the resumed ones: 10 accepted with 4 hits are 6 full.
    c.completos = SSL_CTX_sess_accept_good(ctx) - c.retomados;
    return c;
}

namespace {

std::mutex g_mutex;
std::string g_arquivo;

void AposHandshake(const SSL* ssl, int onde, int) {
    // OpenSSL also calls this for state changes in mid-handshake.
    if (!(onde & SSL_CB_HANDSHAKE_DONE)) return;
    std::lock_guard<std::mutex> l(g_mutex);
    const TContagemTls c = ContagemTls(SSL_get_SSL_CTX(ssl));
    const std::string temp = g_arquivo + ".novo";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "{\"completos\":%ld,\"retomados\":%ld}\n", c.completos, c.retomados);
        // Renaming only after a good close keeps the previous counts when the write fails.
        if (std::fclose(f) == 0) std::rename(temp.c_str(), g_arquivo.c_str());
    }
}

}  // namespace

void GravaContagemTls(SSL_CTX& ctx, const std::string& arquivo) {
    {
        std::lock_guard<std::mutex> l(g_mutex);
        g_arquivo = arquivo;
    }
    SSL_CTX_set_info_callback(&ctx, AposHandshake);
}
