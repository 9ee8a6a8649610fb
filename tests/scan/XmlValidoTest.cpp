/*
 * Checks XmlValido and HashArquivo on real files: a conformance catalogue, small fiscal documents
 * in several encodings, a file of many megabytes, documents that point outside themselves, an
 * entity bomb and paths that cannot be read. Catalogo loads the catalogue with libxml2, and the
 * first two tests pick cases from it by type and folder. The other tests write their own files
 * into the folder of a TAmbienteTeste and pass the paths on. XmlValido has three outcomes here:
 * true, false for content it refuses (an empty file included), and an EErro for a path it cannot
 * read. Callers must keep the last two apart.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <filesystem>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include "platform/Erro.h"
#include "scan/ConferenciaArquivo.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"
#include "support/SistemaTeste.h"

namespace {

// Read from the source tree, through a macro the build must define. The URIs in the catalogue are
// relative to this folder.
const std::string XMLCONF = std::string(VENDRILL_SOURCE_DIR) + "/tests/data/xmlconf/xmltest";

struct CasoCatalogo {
    std::string id, tipo, uri;
};

// The cases of the suite's catalogue, as it lists them.
std::vector<CasoCatalogo> Catalogo() {
    std::vector<CasoCatalogo> r;
    // XML_PARSE_NONET keeps libxml2 off the network while it loads the catalogue itself.
    xmlDocPtr doc = xmlReadFile((XMLCONF + "/xmltest.xml").c_str(), nullptr, XML_PARSE_NONET);
    // A catalogue that cannot be parsed gives an empty list, not a failure. The case counts at the
    // end of the two tests that use it turn that into one; without them their loops would pass
    // with nothing checked.
    if (!doc) return r;
    // A document that parsed without recovery has a root element, so its children can be read
    // directly. Text and comments between the elements are skipped by the type test.
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "TEST") != 0) continue;
        // xmlGetProp returns a copy that the caller must free, or null when the attribute is
        // missing. The text is copied into s before the release, and a missing attribute becomes
        // an empty string.
        auto atr = [n](const char* nome) {
            xmlChar* v = xmlGetProp(n, BAD_CAST nome);
            std::string s = v ? reinterpret_cast<const char*>(v) : "";
            xmlFree(v);
            return s;
        };
        r.push_back({atr("ID"), atr("TYPE"), atr("URI")});
    }
    xmlFreeDoc(doc);
    return r;
}

TEST(XmlValido, RejectsEveryStandaloneNotWellFormedCaseOfTheSuite) {
    const auto casos = Catalogo();
    int malFormados = 0;
    for (const auto& c : casos) {
        // rfind with position 0 can match only at the start, so it is a prefix test:
        // "not-wf/sa/001.xml" gives 0 and stays, while "not-wf/not-sa/001.xml" gives npos and is
        // skipped.
        if (c.tipo != "not-wf" || c.uri.rfind("not-wf/sa/", 0) != 0) continue;
        ++malFormados;
        EXPECT_FALSE(XmlValido(XMLCONF + "/" + c.uri)) << c.id << " " << c.uri;
    }
    EXPECT_EQ(malFormados, 186) << "catalogue not found or changed: " << XMLCONF;
}

// Every valid standalone case of the suite declares a document type (some in UTF-16),
// which fiscal documents never do: all are refused.
TEST(XmlValido, RefusesTheSuitesValidCasesBecauseAllHaveADoctype) {
    int validos = 0;
    for (const auto& c : Catalogo()) {
        if (c.tipo != "valid" || c.uri.rfind("valid/sa/", 0) != 0) continue;
        ++validos;
        EXPECT_FALSE(XmlValido(XMLCONF + "/" + c.uri)) << c.id;
    }
    // The count proves that the filter found its cases; an empty catalogue would otherwise pass.
    EXPECT_EQ(validos, 120);
}

// The "ã" takes two bytes, so the literal must reach the file as UTF-8 to agree with its
// declaration. The end matters too: the "truncado" case below drops the last five characters,
// which leaves the document ending in "</nfe".
const std::string NFE_ASSINADA =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe3524\">"
    "<emit><xNome>Padaria Pão Quente Ltda</xNome></emit></infNFe>"
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
    "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></SignedInfo>"
    "<SignatureValue>QUJDRA==</SignatureValue></Signature></NFe>"
    "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>";

TEST(XmlValido, CommonFiscalDocuments) {
    TAmbienteTeste amb;
    struct Caso { const char* nome; std::string conteudo; bool valido; };
    // Content with zero bytes needs an explicit length, because a plain literal would end at the
    // first zero: in "utf16le-bom", 18 is the two bytes of the mark plus eight characters of two
    // bytes. In "cp1252-varios-blocos" each \x80 is "€", three bytes in UTF-8, so 200000 bytes of
    // input become 600000 of output.
    const std::vector<Caso> casos = {
        {"utf8", NFE_ASSINADA, true},
        {"utf8-bom", "\xEF\xBB\xBF" + NFE_ASSINADA, true},
        {"latin1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>P\xE3o \xE7</a>", true},
        {"cp1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80 \xE7</a>", true},
        // Windows-1252 reads alike on both systems: iconv's table on Linux, our own decoder
        // for libxml2 without iconv on Windows; bytes without a character are refused.
        {"cp1252-outro-nome", "<?xml version=\"1.0\" encoding=\"CP1252\"?><a>\x9C\x9F</a>", true},
        {"cp1252-byte-sem-caractere", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x81</a>", false},
        {"cp1252-varios-blocos",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>" + std::string(200000, '\x80') + "</a>", true},
        {"utf16le-bom", std::string("\xFF\xFE<\0a\0>\0\xE7\0<\0/\0a\0>\0", 18), true},
        {"utf16le-doctype", std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0a\0>\0<\0a\0/\0>\0", 32), false},
        {"sem-declaracao", "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", true},
        {"prefixos", "<ns2:a xmlns:ns2=\"urn:x\"><ns2:b/></ns2:a>", true},
        {"latin1-sem-declarar", "<a>P\xE3o</a>", false},
        {"prefixo-nao-declarado", "<ns2:a><ns2:b/></ns2:a>", false},
        {"truncado", NFE_ASSINADA.substr(0, NFE_ASSINADA.size() - 5), false},
        {"vazio", "", false},
        {"so-declaracao", "<?xml version=\"1.0\"?>", false},
        {"duas-raizes", "<a/><b/>", false},
        {"entidade-nao-declarada", "<a>&nbsp;</a>", false},
        {"lixo-no-fim", "<a/>x", false},
        {"atributo-repetido", "<a x=\"1\" x=\"2\"/>", false},
        {"doctype-simples", "<!DOCTYPE a><a/>", false},
        {"doctype-com-entidade", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
        // Found by fuzzing: bytes the detected encoding (UCS-4 here) cannot decode stopped
        // the parser without an error, and the file passed as well-formed.
        {"ucs4-indecifravel", std::string("<\0\0\0\0<\0\0\0\0\0\0<\x02", 14), false},
        {"utf8-declarado-invalido", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\x28</a>", false},
    };
    for (const auto& c : casos) {
        // The case name becomes the file name, so it may hold only characters that the file
        // systems of both platforms accept.
        const std::string arq = amb.Caminho(std::string(c.nome) + ".xml");
        GravarArquivo(arq, c.conteudo);
        EXPECT_EQ(XmlValido(arq), c.valido) << c.nome;
    }
}

TEST(XmlValido, LargeFileSpansManyBlocks) {
    TAmbienteTeste amb;
    std::string corpo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><lote xmlns=\"urn:lote\">";
    // An item takes at least 44 bytes, so the body passes 8.8 million. The accented letters take
    // two bytes and can be cut in half by the border between two blocks.
    for (int i = 0; i < 200000; ++i) corpo += "<item n=\"" + std::to_string(i) + "\">ação ÇÃO &amp; &#233;</item>";
    const std::string arq = amb.Caminho("grande.xml");
    GravarArquivo(arq, corpo + "</lote>");
    EXPECT_TRUE(XmlValido(arq));
    // The one fault is far past the first block.
    GravarArquivo(arq, corpo + "</lotex>");
    EXPECT_FALSE(XmlValido(arq));
}

TEST(XmlValido, NeverFetchesAnythingOutsideTheFile) {
    TAmbienteTeste amb;
    TPortalTeste portal;
    const std::string segredo = amb.Caminho("segredo.txt");
    GravarArquivo(segredo, "conteudo");
    // The ways a document can ask for something else: an external DTD, a general entity over HTTP
    // or from a local file, a parameter entity expanded inside the DTD, and an XInclude.
    const std::vector<std::string> docs = {
        "<!DOCTYPE a SYSTEM \"" + portal.Url() + "a.dtd\"><a/>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + portal.Url() + "e\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + segredo + "\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + portal.Url() + "p\"> %p;]><a/>",
        "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + portal.Url() + "x\"/></a>",
    };
    int i = 0;
    for (const auto& d : docs) {
        const std::string arq = amb.Caminho("ext" + std::to_string(i++) + ".xml");
        GravarArquivo(arq, d);
        // The verdict is ignored on purpose, since this test is about requests. The refusal of a
        // DOCTYPE is checked in CommonFiscalDocuments.
        XmlValido(arq);
    }
    EXPECT_EQ(portal.Quantidade(), 0u);
}

TEST(XmlValido, EntityBombIsRefusedWithoutExpanding) {
    TAmbienteTeste amb;
    std::string d = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"lol\">";
    // Level i is ten references to level i-1, so l1 stands for 30 characters and l2 for 300. At l9
    // the single reference in the body would grow to 3 x 10^9 characters.
    for (int i = 1; i <= 9; ++i)
        d += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string s;
            for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
            return s;
        }() + "\">";
    d += "]><l>&l9;</l>";
    const std::string arq = amb.Caminho("bomba.xml");
    GravarArquivo(arq, d);
    EXPECT_FALSE(XmlValido(arq));
}

TEST(XmlValido, WhatCannotBeReadIsAnErrorNotInvalid) {
    TAmbienteTeste amb;
    std::vector<std::string> casos = {amb.Caminho("sumiu.xml"), amb.dir};
    // The broken link joins the cases only when the system let the test create it.
    if (CriaLinkArquivo(amb.Caminho("nao-existe.xml"), amb.Caminho("quebrado.xml")))
        casos.push_back(amb.Caminho("quebrado.xml"));
#ifdef _WIN32
    // Held by another program without sharing.
    GravarArquivo(amb.Caminho("travado.xml"), "<a/>");
    // Declared at function level, not in a block, so that the file stays held while the loop below
    // tries to read it.
    TArquivoAberto trava(amb.Caminho("travado.xml"), TArquivoAberto::TModo::Exclusivo);
    casos.push_back(amb.Caminho("travado.xml"));
#else
    // The FIFO has no writer. An ordinary blocking open for reading would wait forever, so a
    // regression here shows as a hang and not as a failed check.
    const std::string fifo = amb.Caminho("fila.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    casos.push_back(fifo);
#endif
    for (const std::string& arq : casos) {
        EXPECT_THROW(XmlValido(arq), EErro) << arq;
        EXPECT_THROW(HashArquivo(arq), EErro) << arq;
    }
}

TEST(HashArquivo, Sha1InUpperCaseHex) {
    TAmbienteTeste amb;
    struct Caso { std::string conteudo, sha1; };
    // An empty file has a digest of its own and is not an error. The cases share one file name, so
    // each write must fully replace the content before it.
    const std::vector<Caso> casos = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    for (const auto& c : casos) {
        GravarArquivo(amb.Caminho("h.xml"), c.conteudo);
        EXPECT_EQ(HashArquivo(amb.Caminho("h.xml")), c.sha1);
    }
}

}  // namespace
