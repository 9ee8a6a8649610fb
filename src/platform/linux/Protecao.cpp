#include "platform/Protecao.h"
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include "platform/Erro.h"
#include "platform/Sistema.h"

namespace {
constexpr size_t TAM_CHAVE = 32, TAM_NONCE = 12, TAM_TAG = 16;
std::mutex travaChave;

std::string ArquivoChave() { return PastaConfiguracaoUsuario() + "/vendrill/chave-protecao"; }

bool LerTudo(int fd, std::string& s) {
    char buf[256];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) { if (errno == EINTR) continue; return false; }
        if (n == 0) return true;
        s.append(buf, static_cast<size_t>(n));
        if (s.size() > 4096) return false;
    }
}

// The per-user key: made once, readable by the user alone.
std::string ChaveUsuario(bool criar) {
    std::lock_guard<std::mutex> g(travaChave);
    std::string arq = ArquivoChave();
    int fd = open(arq.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && criar) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(arq).parent_path(), ec);
        chmod(std::filesystem::path(arq).parent_path().c_str(), 0700);
        unsigned char k[TAM_CHAVE];
        if (RAND_bytes(k, sizeof k) != 1) throw EErro("nao foi possivel gerar a chave de protecao");
        std::string tmp = arq + ".tmp" + std::to_string(getpid());
        int w = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (w < 0) throw EErro("nao foi possivel criar " + arq + ": " + std::strerror(errno));
        bool ok = write(w, k, sizeof k) == static_cast<ssize_t>(sizeof k) && fsync(w) == 0;
        close(w);
        // link() keeps a key another process made first: both then use the same one.
        if (!ok || (link(tmp.c_str(), arq.c_str()) != 0 && errno != EEXIST)) {
            unlink(tmp.c_str());
            throw EErro("nao foi possivel gravar " + arq);
        }
        unlink(tmp.c_str());
        fd = open(arq.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) throw EErro("chave de protecao indisponivel: " + arq);
    std::string k;
    bool ok = LerTudo(fd, k);
    close(fd);
    if (!ok || k.size() != TAM_CHAVE) throw EErro("chave de protecao danificada: " + arq);
    return k;
}

struct CtxLivre {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxLivre>;
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string SelaDoSistema(const std::string& texto) {
    std::string chave = ChaveUsuario(true);
    unsigned char nonce[TAM_NONCE];
    if (RAND_bytes(nonce, sizeof nonce) != 1) throw EErro("nao foi possivel proteger o valor");
    Ctx ctx(EVP_CIPHER_CTX_new());
    std::string cifra(texto.size() + 16, '\0');
    int n = 0, n2 = 0;
    unsigned char tag[TAM_TAG];
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(chave), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cifra.data()), &n, U(texto),
                          static_cast<int>(texto.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cifra.data()) + n, &n2) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAM_TAG, tag) != 1)
        throw EErro("nao foi possivel proteger o valor");
    cifra.resize(static_cast<size_t>(n + n2));
    std::string pacote(reinterpret_cast<char*>(nonce), TAM_NONCE);
    pacote += cifra;
    pacote.append(reinterpret_cast<char*>(tag), TAM_TAG);
    return pacote;
}

bool AbreDoSistema(const std::string& pacote, std::string& saida) {
    if (pacote.size() < TAM_NONCE + TAM_TAG) return false;
    std::string chave;
    try {
        chave = ChaveUsuario(false);
    } catch (const EErro&) {
        return false;
    }
    const unsigned char* p = U(pacote);
    size_t tamCifra = pacote.size() - TAM_NONCE - TAM_TAG;
    std::string texto(tamCifra + 16, '\0');
    int n = 0, n2 = 0;
    Ctx ctx(EVP_CIPHER_CTX_new());
    unsigned char tag[TAM_TAG];
    std::memcpy(tag, p + TAM_NONCE + tamCifra, TAM_TAG);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(chave), p) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(texto.data()), &n, p + TAM_NONCE,
                          static_cast<int>(tamCifra)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAM_TAG, tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(texto.data()) + n, &n2) != 1)
        return false;
    texto.resize(static_cast<size_t>(n + n2));
    saida = std::move(texto);
    return true;
}
