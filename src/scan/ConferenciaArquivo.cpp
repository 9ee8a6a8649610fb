// The reads of a candidate file: the well-formedness check, the content digest, and both
// from one read for the folder pass. Each streams the file in fixed chunks, so memory stays
// flat whatever its size, and each opens only regular files: a FIFO or a device named like
// an XML file must not stall the cycle, and a file that vanished or cannot be read is an
// error for the caller to count.
#include <cstring>
#include <memory>
#include <string>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Sha.h"
#include "scan/ConferenciaArquivo.h"
#include "scan/LimitesXml.h"
#include "scan/Windows1252Xml.h"

namespace {

constexpr size_t TAM_BLOCO = 64 * 1024;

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

// The well-formedness check over the whole of an open file; with `md`, every byte read is
// also fed to the digest. The read stops at the first error, when the answer is known: the
// digest is then incomplete, and the caller does not use it. A file past one of the bounds
// of LimitesXml.h is not well-formed for the check, and `limite` says which bound.
//
// Each block is read by the bounds first and reaches the parser only within them, so the
// parser's work stays in proportion to the file's size.
bool ConfereXml(TArquivoLeitura& arq, TSha1* md, std::string& limite) {
    limite.clear();
    const auto excede = [&limite] {
        limite = "TAMANHO ACIMA DE " + std::to_string(XML_TAMANHO_MAXIMO / (1024 * 1024)) + " MB";
        return false;
    };
    if (arq.Info().tamanho > XML_TAMANHO_MAXIMO) return excede();

    TLimitesXml limites;
    int64_t total = 0;
    std::string buf(TAM_BLOCO, '\0');
    // False when the block must not reach the parser.
    auto le = [&](size_t& n) {
        n = arq.Le(buf.data(), buf.size());
        total += static_cast<int64_t>(n);
        if (total > XML_TAMANHO_MAXIMO) return excede();  // it grew while it was read
        if (limites.Le(buf.data(), n) != TLimitesXml::TResultado::Segue) {
            limite = limites.Motivo();
            return false;
        }
        if (md) md->Atualiza(buf.data(), n);
        return true;
    };
    size_t primeiro = 0;
    if (!le(primeiro)) return false;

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
            size_t n = 0;
            if (!le(n)) return false;
            fim = n == 0;
            resultado = xmlParseChunk(ctxt.get(), buf.data(), static_cast<int>(n), fim ? 1 : 0);
        }
    }

    return !estado.temDoctype && resultado == 0 && ctxt->wellFormed && ctxt->nsWellFormed &&
           ctxt->errNo == XML_ERR_OK;
}

}  // namespace

TEstadoArquivo EstadoDoArquivo(const TInfoArquivo& info) {
    TEstadoArquivo r;
    r.tamanho = info.tamanho;
    r.mtime = info.mtime;
    r.ctime = info.ctime;
    r.dispositivo = info.dispositivo;
    r.inode = info.inode;
    return r;
}

bool XmlValido(const std::string& caminho, std::string* limite) {
    TArquivoLeitura arq(caminho);
    std::string l;
    const bool r = ConfereXml(arq, nullptr, l);
    if (limite) *limite = std::move(l);
    return r;
}

TEstadoArquivo ConfereArquivo(TArquivoLeitura& arq, std::string* limite) {
    TEstadoArquivo r = EstadoDoArquivo(arq.Info());
    TSha1 md;
    std::string l;
    r.valido = ConfereXml(arq, &md, l);
    if (r.valido) r.hash = md.Final();
    if (limite) *limite = std::move(l);
    return r;
}

TEstadoArquivo ConfereArquivo(const std::string& caminho, std::string* limite) {
    TArquivoLeitura arq(caminho);
    return ConfereArquivo(arq, limite);
}

std::string HashArquivo(const std::string& caminho) {
    TArquivoLeitura arq(caminho);
    TSha1 md;
    std::string buf(TAM_BLOCO, '\0');
    for (;;) {
        const size_t n = arq.Le(buf.data(), buf.size());
        if (n == 0) break;
        md.Atualiza(buf.data(), n);
    }
    return HexSha1(md.Final());
}
