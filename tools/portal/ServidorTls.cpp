#include "ServidorTls.h"

bool PreparaContextoTls(SSL_CTX& ctx, const TOpcoesTls& o) {
    int versao = 0;
    if (o.versao == 12) versao = TLS1_2_VERSION;
    else if (o.versao == 13) versao = TLS1_3_VERSION;
    else if (o.versao != 0) return false;
    if (versao && (SSL_CTX_set_min_proto_version(&ctx, versao) != 1 || SSL_CTX_set_max_proto_version(&ctx, versao) != 1))
        return false;
    if (!versao && SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1) return false;
    SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Sessions resume as a web server in front of a portal resumes them: from its cache
    // (TLS 1.2 session ids) and from the tickets it hands out (both versions).
    SSL_CTX_set_session_cache_mode(&ctx, SSL_SESS_CACHE_SERVER);
    static const unsigned char contexto[] = "vendrill-portal";
    SSL_CTX_set_session_id_context(&ctx, contexto, sizeof contexto - 1);
    return SSL_CTX_use_certificate_chain_file(&ctx, o.certificado.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(&ctx, o.chave.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(&ctx) == 1;
}

TContagemTls ContagemTls(SSL_CTX* ctx) {
    TContagemTls c;
    if (!ctx) return c;
    c.retomados = SSL_CTX_sess_hits(ctx);
    c.completos = SSL_CTX_sess_accept_good(ctx) - c.retomados;
    return c;
}
