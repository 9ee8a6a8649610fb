#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "scan/ConferenciaArquivo.h"
#include "scan/LimitesXml.h"
#include "support/Ambiente.h"

namespace {

std::string Repete(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::string Aninhados(int n) { return Repete("<a>", n) + Repete("</a>", n); }

// One element with n attributes, written as `escreve` gives the i-th.
std::string ComAtributos(int n, const std::function<std::string(int)>& escreve = {}) {
    std::string r = "<a";
    for (int i = 0; i < n; ++i) r += escreve ? escreve(i) : " a" + std::to_string(i) + "=\"1\"";
    return r + "/>";
}

// n declarations on one element: the default namespace first, then prefixes.
std::string Declaracoes(int n, const std::string& prefixo = "p") {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += i == 0 ? " xmlns=\"urn:d\"" : " xmlns:" + prefixo + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    return r;
}

std::string Utf16Le(const std::string& ascii) {
    std::string r = "\xFF\xFE";
    for (char c : ascii) {
        r += c;
        r += '\0';
    }
    return r;
}

std::string Utf16Be(const std::string& ascii) {
    std::string r = "\xFE\xFF";
    for (char c : ascii) {
        r += '\0';
        r += c;
    }
    return r;
}

const std::string PROFUNDIDADE = "PROFUNDIDADE ACIMA DE 256 NIVEIS";
const std::string ATRIBUTOS = "MAIS DE 256 ATRIBUTOS NUM ELEMENTO";
const std::string NS_ELEMENTO = "MAIS DE 32 DECLARACOES DE NAMESPACE NUM ELEMENTO";
const std::string NS_ESCOPO = "MAIS DE 64 DECLARACOES DE NAMESPACE EM ESCOPO";

// Each bound right at it and just past it, and the markup that must not count towards one.
TEST(LimitesXml, EachBoundIsReachedButNotPassed) {
    TAmbienteTeste amb;
    struct Caso {
        const char* nome;
        std::string conteudo;
        bool valido;
        std::string limite;  // the bound named when one refuses it
    };
    const std::string espaco32 = "<r" + Declaracoes(32) + ">";
    const std::vector<Caso> casos = {
        {"profundidade-256", Aninhados(256), true, ""},
        {"profundidade-257", Aninhados(257), false, PROFUNDIDADE},
        {"profundidade-257-malformado", Repete("<a>", 257), false, PROFUNDIDADE},
        {"profundidade-257-utf16le", Utf16Le("<?xml version=\"1.0\"?>" + Aninhados(257)), false, PROFUNDIDADE},
        {"profundidade-257-utf16be", Utf16Be(Aninhados(257)), false, PROFUNDIDADE},
        {"profundidade-256-utf16le", Utf16Le(Aninhados(256)), true, ""},
        // Empty elements close as they open; end tags close what start tags opened.
        {"vazios-em-256", Repete("<a>", 255) + Repete("<b/>", 1000) + Repete("</a>", 255), true, ""},
        {"irmaos-em-256", Repete("<a>", 255) + Repete("<b x='1'></b>", 1000) + Repete("</a>", 255), true, ""},
        // Markup inside comments, CDATA, processing instructions and values is not markup.
        {"comentario-valido", "<r><!--" + Repete("<a x='1' y=\"2\">", 300) + "- ->--></r>", true, ""},
        {"cdata", "<r><![CDATA[" + Repete("<a>]>]", 300) + "]]></r>", true, ""},
        {"instrucao", "<r><?pi " + Repete("<a>?", 300) + "?></r>", true, ""},
        {"valores", ComAtributos(256, [](int i) { return " a" + std::to_string(i) + "='<" + "\">/'"; }), false, ""},
        {"valores-com-aspas-e-maior",
         ComAtributos(256, [](int i) { return " a" + std::to_string(i) + "='\"/>'"; }), true, ""},
        {"valores-com-aspas-e-maior-257",
         ComAtributos(257, [](int i) { return " a" + std::to_string(i) + "=\"'/>\""; }), false, ATRIBUTOS},
        {"atributos-256", ComAtributos(256), true, ""},
        {"atributos-257", ComAtributos(257), false, ATRIBUTOS},
        {"atributos-257-com-brancos",
         ComAtributos(257, [](int i) { return "\n a" + std::to_string(i) + " =\t'1'"; }), false, ATRIBUTOS},
        {"atributos-257-em-abre-e-fecha", ComAtributos(257).substr(0, ComAtributos(257).size() - 2) + "></a>", false,
         ATRIBUTOS},
        {"namespaces-32", "<r" + Declaracoes(32) + "/>", true, ""},
        {"namespaces-33", "<r" + Declaracoes(33) + "/>", false, NS_ELEMENTO},
        {"namespaces-33-com-brancos", "<r" + Declaracoes(32) + " xmlns:z = 'urn:z'/>", false, NS_ELEMENTO},
        // "xmlnsx" and "ns:xmlns" are attributes, not declarations.
        {"parecidos-nao-contam",
         "<r" + Declaracoes(32) + " xmlnsx='1' p1:xmlns='2' xmlns2='3' xml:lang='pt'/>", true, ""},
        {"escopo-64", espaco32 + "<s" + Declaracoes(32, "q") + "/></r>", true, ""},
        {"escopo-65", espaco32 + "<s" + Declaracoes(32, "q") + "><t xmlns:u='urn:u'/></s></r>", false, NS_ESCOPO},
        // What a closed element declared is out of scope again.
        {"escopo-irmaos", espaco32 + Repete("<s" + Declaracoes(32, "q") + "/><t" + Declaracoes(32, "q") + "></t>", 50) +
                              "</r>",
         true, ""},
    };
    for (const auto& c : casos) {
        const std::string arq = amb.Caminho(std::string(c.nome) + ".xml");
        GravarArquivo(arq, c.conteudo);
        std::string limite = "não tocado";
        EXPECT_EQ(XmlValido(arq, &limite), c.valido) << c.nome;
        EXPECT_EQ(limite, c.limite) << c.nome;
    }
}

// Encodings whose markup the check cannot follow byte by byte are refused: the parser
// would decode tags the bounds never saw. Every one that fiscal documents use is read.
TEST(LimitesXml, EncodingsOutsideWhatTheBoundsCanFollowAreRefused) {
    TAmbienteTeste amb;
    const std::string corpo = "<a>P\xE3o</a>";
    struct Caso {
        const char* nome;
        std::string conteudo;
        bool valido;
        std::string limite;
    };
    auto declara = [&](const std::string& enc) { return "<?xml version=\"1.0\" encoding=\"" + enc + "\"?>" + corpo; };
    const std::vector<Caso> casos = {
        {"iso-8859-1", declara("ISO-8859-1"), true, ""},
        {"iso-8859-1-minusculas", declara("iso-8859-1"), true, ""},
        {"windows-1252", declara("windows-1252"), true, ""},
        {"aspas-simples-e-brancos",
         "<?xml   version='1.0'\r\n" + std::string(3000, ' ') + "encoding \t=\n 'ISO-8859-1'  ?>" + corpo, true, ""},
        {"utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>P\xC3\xA3o</a>", true, ""},
        {"utf-7", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>+ADw-a+AD4-+ADw-/a+AD4-", false,
         "CODIFICACAO NAO ACEITA (UTF-7)"},
        {"utf-7-depois-de-brancos",
         "<?xml version=\"1.0\"" + std::string(5000, ' ') + "encoding=\"utf-7\"?>+ADw-a/+AD4-", false,
         "CODIFICACAO NAO ACEITA (UTF-7)"},
        {"shift-jis", declara("Shift_JIS"), false, "CODIFICACAO NAO ACEITA (SHIFT_JIS)"},
        {"iso-2022-jp", declara("ISO-2022-JP"), false, "CODIFICACAO NAO ACEITA (ISO-2022-JP)"},
        {"ebcdic", declara("IBM037"), false, "CODIFICACAO NAO ACEITA (IBM037)"},
        {"ebcdic-detectado", std::string("\x4C\x6F\xA7\x94\x93\x40", 6), false, "CODIFICACAO NAO ACEITA (EBCDIC)"},
        {"ucs4-detectado", std::string("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16), false, "CODIFICACAO NAO ACEITA (UCS-4)"},
        {"utf16-declarado", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"), true, ""},
        {"utf16le-declarado-em-le", Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>"), true, ""},
        {"utf16le-declarado-em-be", Utf16Be("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>"), false,
         "CODIFICACAO NAO ACEITA (UTF-16LE)"},
        {"nome-que-nao-vai-ao-log", declara("x\r\ny"), false, "CODIFICACAO NAO ACEITA"},
        // Blanks do not count, but the declaration's text is bounded: the encoding is read
        // from it before the parser sees what follows.
        {"declaracao-longa", "<?xml version=\"1." + std::string(1100, '0') + "\"?><a/>", false,
         "DECLARACAO XML ACIMA DE 1024 CARACTERES"},
        // Not a declaration: a processing instruction further on (the parser refuses it).
        {"pi-xml-depois", "<a/><?xml version=\"1.0\" encoding=\"UTF-7\"?>", false, ""},
        {"doctype", "<!DOCTYPE a><a/>", false, ""},
        {"marca-estranha", "<a><!ELEMENT a ANY></a>", false, ""},
    };
    for (const auto& c : casos) {
        const std::string arq = amb.Caminho(std::string(c.nome) + ".xml");
        GravarArquivo(arq, c.conteudo);
        std::string limite = "não tocado";
        EXPECT_EQ(XmlValido(arq, &limite), c.valido) << c.nome;
        EXPECT_EQ(limite, c.limite) << c.nome;
    }
}

TEST(LimitesXml, SizeBoundIsTheFilesLengthWhateverItHolds) {
    TAmbienteTeste amb;
    const std::string arq = amb.Caminho("grande.xml");
    const size_t maximo = static_cast<size_t>(XML_TAMANHO_MAXIMO);
    std::string d = "<a>" + std::string(maximo - 7, ' ') + "</a>";
    ASSERT_EQ(d.size(), maximo);
    GravarArquivo(arq, d);
    std::string limite = "não tocado";
    EXPECT_TRUE(XmlValido(arq, &limite));
    EXPECT_EQ(limite, "");
    d.insert(3, " ");
    GravarArquivo(arq, d);
    EXPECT_FALSE(XmlValido(arq, &limite));
    EXPECT_EQ(limite, "TAMANHO ACIMA DE 64 MB");
    // The digest of one read is not given for a file refused this way.
    const TEstadoArquivo e = ConfereArquivo(arq);
    EXPECT_FALSE(e.valido);
    EXPECT_EQ(e.hash, THashSha1{});
}

// Bytes handed over in any split give the same answer: a unit of UTF-16, a "-->" or a
// declaration may end in the next block.
TEST(LimitesXml, AnswerDoesNotDependOnHowTheBytesArrive) {
    const std::vector<std::pair<std::string, TLimitesXml::TResultado>> casos = {
        {Utf16Be("<?xml version='1.0' encoding='UTF-16LE'?><a/>"), TLimitesXml::TResultado::Limite},
        {"<r><!--" + Repete("<a>", 300) + "--></r>", TLimitesXml::TResultado::Segue},
        {"<r><![CDATA[" + Repete("<a>", 300) + "]]>" + Aninhados(256) + "</r>", TLimitesXml::TResultado::Limite},
        {"\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-7'?><a/>", TLimitesXml::TResultado::Limite},
        {"<a><!DOCTYPE a></a>", TLimitesXml::TResultado::Recusa},
    };
    for (const auto& [doc, esperado] : casos) {
        for (size_t passo : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, doc.size()}) {
            TLimitesXml l;
            for (size_t i = 0; i < doc.size(); i += passo) l.Le(doc.data() + i, std::min(passo, doc.size() - i));
            EXPECT_EQ(l.Resultado(), esperado) << doc.substr(0, 40) << " in pieces of " << passo;
        }
    }
}

}  // namespace
