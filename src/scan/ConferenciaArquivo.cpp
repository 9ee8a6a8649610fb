// The reads of a candidate file: the well-formedness check, the content digest, and both
// from one read for the folder pass. Each streams the file in fixed chunks, so memory stays
// flat whatever its size, and each opens only regular files: a FIFO or a device named like
// an XML file must not stall the cycle, and a file that vanished or cannot be read is an
// error for the caller to count.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <openssl/evp.h>
#include "platform/Erro.h"
#include "scan/PassoPastas.h"
#include "scan/Windows1252Xml.h"

namespace {

constexpr size_t TAM_BLOCO = 64 * 1024;

class TArquivoAberto {
public:
    explicit TArquivoAberto(const std::string& caminho) {
        fd_ = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) throw EErro(std::string("não foi possível abrir o arquivo: ") + std::strerror(errno));
        if (::fstat(fd_, &st_) != 0) {
            const int e = errno;
            ::close(fd_);
            throw EErro(std::string("não foi possível abrir o arquivo: ") + std::strerror(e));
        }
        if (!S_ISREG(st_.st_mode)) {
            ::close(fd_);
            throw EErro("não é um arquivo comum");
        }
    }
    ~TArquivoAberto() { ::close(fd_); }
    TArquivoAberto(const TArquivoAberto&) = delete;
    TArquivoAberto& operator=(const TArquivoAberto&) = delete;

    // Bytes read, 0 at the end of the file.
    size_t Le(char* buf, size_t tam) {
        for (;;) {
            const ssize_t n = ::read(fd_, buf, tam);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno == EINTR) continue;
            throw EErro(std::string("erro de leitura do arquivo: ") + std::strerror(errno));
        }
    }

    // What the file was when it was opened.
    const struct stat& Stat() const { return st_; }

private:
    int fd_ = -1;
    struct stat st_ {};
};

// What the parser's callbacks tell the check.
struct TEstadoXml {
    xmlParserCtxtPtr ctxt = nullptr;
    bool temDoctype = false;
};

// A document type declaration ends the parse before its internal subset is read: fiscal
// documents never carry one, and refusing it also refuses every entity declaration (and
// so every entity expansion) and every external reference.
void AoDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* estado = static_cast<TEstadoXml*>(ctx);
    estado->temDoctype = true;
    if (estado->ctxt) xmlStopParser(estado->ctxt);
}

#if LIBXML_VERSION >= 21200
void SemMensagem(void*, const xmlError*) {}
#else
void SemMensagem(void*, xmlErrorPtr) {}
#endif

struct LiberaCtxt {
    void operator()(xmlParserCtxtPtr c) const {
        if (c->myDoc) xmlFreeDoc(c->myDoc);
        xmlFreeParserCtxt(c);
    }
};

struct LiberaMd {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The well-formedness check over the whole of an open file; with `md`, every byte read is
// also fed to the digest. The read stops at the first error, when the answer is known: the
// digest is then incomplete, and the caller does not use it.
bool ConfereXml(TArquivoAberto& arq, EVP_MD_CTX* md) {
    std::string buf(TAM_BLOCO, '\0');
    auto le = [&]() {
        const size_t n = arq.Le(buf.data(), buf.size());
        if (md && n > 0 && EVP_DigestUpdate(md, buf.data(), n) != 1) throw EErro("falha ao calcular o SHA-1");
        return n;
    };
    const size_t primeiro = le();

    // No callback builds anything: the parser only checks. Namespaces are processed
    // (SAX2), so an undeclared prefix is an error too.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = AoDoctype;
    sax.serror = SemMensagem;

    PreparaWindows1252NoLibxml();
    TEstadoXml estado;
    std::unique_ptr<xmlParserCtxt, LiberaCtxt> ctxt(
        xmlCreatePushParserCtxt(&sax, &estado, buf.data(), static_cast<int>(primeiro), nullptr));
    if (!ctxt) throw EErro("não foi possível preparar o leitor de XML");
    estado.ctxt = ctxt.get();
    // Never the network, never a DTD or an external entity, no substitution of entities.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

    // A byte the declared (or detected) encoding cannot decode halts the parser without
    // marking the document as malformed: only the chunk's own result tells.
    int resultado = 0;
    if (primeiro == 0) {
        resultado = xmlParseChunk(ctxt.get(), nullptr, 0, 1);
    } else {
        for (bool fim = false; !fim && !estado.temDoctype && ctxt->wellFormed && resultado == 0;) {
            const size_t n = le();
            fim = n == 0;
            resultado = xmlParseChunk(ctxt.get(), buf.data(), static_cast<int>(n), fim ? 1 : 0);
        }
    }

    return !estado.temDoctype && resultado == 0 && ctxt->wellFormed && ctxt->nsWellFormed &&
           ctxt->errNo == XML_ERR_OK;
}

std::unique_ptr<EVP_MD_CTX, LiberaMd> NovoSha1() {
    std::unique_ptr<EVP_MD_CTX, LiberaMd> md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1)
        throw EErro("não foi possível preparar o SHA-1");
    return md;
}

THashSha1 FimSha1(EVP_MD_CTX* md) {
    unsigned char dig[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (EVP_DigestFinal_ex(md, dig, &tam) != 1 || tam != THashSha1().size()) throw EErro("falha ao calcular o SHA-1");
    THashSha1 h;
    std::memcpy(h.data(), dig, h.size());
    return h;
}

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

TEstadoArquivo EstadoDoArquivo(const struct stat& st) {
    TEstadoArquivo r;
    r.tamanho = static_cast<int64_t>(st.st_size);
    r.mtime = Nanos(st.st_mtim);
    r.ctime = Nanos(st.st_ctim);
    r.dispositivo = static_cast<int64_t>(st.st_dev);
    r.inode = static_cast<int64_t>(st.st_ino);
    return r;
}

bool XmlValido(const std::string& caminho) {
    TArquivoAberto arq(caminho);
    return ConfereXml(arq, nullptr);
}

TEstadoArquivo ConfereArquivo(const std::string& caminho) {
    TArquivoAberto arq(caminho);
    TEstadoArquivo r = EstadoDoArquivo(arq.Stat());
    auto md = NovoSha1();
    r.valido = ConfereXml(arq, md.get());
    if (r.valido) r.hash = FimSha1(md.get());
    return r;
}

std::string HashArquivo(const std::string& caminho) {
    TArquivoAberto arq(caminho);
    auto md = NovoSha1();
    std::string buf(TAM_BLOCO, '\0');
    for (;;) {
        const size_t n = arq.Le(buf.data(), buf.size());
        if (n == 0) break;
        if (EVP_DigestUpdate(md.get(), buf.data(), n) != 1) throw EErro("falha ao calcular o SHA-1");
    }
    return HexSha1(FimSha1(md.get()));
}
