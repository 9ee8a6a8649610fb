// The XML check over arbitrary bytes written to a file: no crash, no hang, bounded memory
// (libFuzzer's -timeout and -rss_limit_mb enforce the last two). Where the document has
// no document type declaration, which the check refuses by design, its answer must be
// libxml2's own well-formedness verdict from a whole-document parse in memory (see
// below for the one place where that parse is more lenient than the check).
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Temporario.h"
#include <libxml/parser.h>
#include "platform/Erro.h"
#include "scan/ConferenciaArquivo.h"

namespace {

std::string g_arquivo;

void SemMensagem(void*, const char*, ...) {}

// -1: not comparable (the document declares a document type).
int Referencia(const uint8_t* data, size_t size) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) std::abort();
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                      nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    int r;
    if (doc && doc->intSubset) r = -1;
    else if (ctxt->myDoc && ctxt->myDoc->intSubset) r = -1;
    else r = doc && ctxt->wellFormed && ctxt->nsWellFormed && ctxt->errNo == XML_ERR_OK;
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string nomeModelo = ModeloTemporario("fuzz-xml");
    char* modelo = nomeModelo.data();
    const int fd = mkstemp(modelo);
    if (fd < 0) std::abort();
    close(fd);
    g_arquivo = modelo;
    std::atexit([] { unlink(g_arquivo.c_str()); });
    xmlSetGenericErrorFunc(nullptr, SemMensagem);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = open(g_arquivo.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) std::abort();
    for (size_t feito = 0; feito < size;) {
        const ssize_t n = write(fd, data + feito, size - feito);
        if (n <= 0) std::abort();
        feito += static_cast<size_t>(n);
    }
    close(fd);

    bool valido;
    try {
        valido = XmlValido(g_arquivo);
    } catch (const EErro&) {
        std::abort();  // a regular file that exists: only a verdict may come back
    }
    if (std::getenv("FUZZ_XML_SEM_REFERENCIA")) return 0;
    const int ref = Referencia(data, size);
    // libxml2's whole-document reader takes a NUL character as the end of the text, so
    // "<a/>" followed by NULs passes there; a NUL is never allowed in XML, and the check
    // rightly refuses it. With a zero byte in the input (every UTF-16 or UCS-4 document
    // has some) only the other direction is compared: the check never accepts what the
    // reference refuses.
    const bool temZero = std::memchr(data, 0, size) != nullptr;
    if (ref >= 0 && valido != (ref == 1) && !(temZero && !valido)) {
        std::fprintf(stderr, "XmlValido=%d libxml2=%d\n", valido, ref);
        std::abort();
    }
    if (ref < 0 && valido) std::abort();  // a document type is always refused
    return 0;
}
