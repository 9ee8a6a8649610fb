#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Bounds on what the well-formedness check reads. No fiscal document comes near them (an
// NF-e, CT-e or MDF-e is well under 1 MB, nests fewer than 30 levels, and carries a few
// attributes and one or two namespace declarations per element), and each keeps libxml2
// out of work that grows faster than the file: its duplicate-attribute check is quadratic
// in the attributes of one element, and every prefix it resolves is looked up through all
// the namespace declarations in scope.
inline constexpr int64_t XML_TAMANHO_MAXIMO = int64_t{64} * 1024 * 1024;
inline constexpr int XML_PROFUNDIDADE_MAXIMA = 256;
inline constexpr int XML_ATRIBUTOS_POR_ELEMENTO = 256;
inline constexpr int XML_NAMESPACES_POR_ELEMENTO = 32;
inline constexpr int XML_NAMESPACES_EM_ESCOPO = 64;

// Reads the file's bytes before the parser does, and says when the markup passes a bound,
// so that the parser never sees the part that would cost it. It follows the markup only
// (tags, attribute values, comments, processing instructions, CDATA) and leaves every
// question of well-formedness to the parser; on a well-formed document its counts are
// exact, on any other they still cover every byte the parser is given.
//
// It reads the byte layout that the parser detects (8-bit encodings compatible with ASCII,
// UTF-16 in either byte order) and the encoding the XML declaration names, and stops at
// those whose markup it cannot follow: the parser would read tags where it reads none.
// It also stops at a document type declaration or any other "<!" that is neither a comment
// nor CDATA, which the check refuses anyway.
class TLimitesXml {
public:
    enum class TResultado : uint8_t {
        Segue,   // within every bound so far
        Limite,  // a bound was passed: Motivo() names it
        Recusa,  // markup the check refuses whatever the parser says (a document type)
    };

    // The next `n` bytes of the file. Once it has answered other than Segue it keeps that
    // answer.
    TResultado Le(const char* p, size_t n);
    TResultado Resultado() const { return resultado_; }
    // The bound that was passed, in the log's words ("PROFUNDIDADE ACIMA DE 256 NIVEIS").
    const std::string& Motivo() const { return motivo_; }

private:
    enum class TEstado : uint8_t {
        Texto,
        Menor,       // after "<"
        Exclamacao,  // after "<!"
        Exclamacao2, // after "<!-"
        AbreCdata,   // inside "<![CDATA["
        Marca,       // in a start tag, after its name began
        Valor,       // in an attribute value
        Fecho,       // in an end tag
        Barra,       // after "/" in a start tag
        Instrucao,   // in a processing instruction
        Comentario,
        Cdata,
    };

    void Unidade(uint32_t c);
    void Passou(std::string motivo);
    void FimDaDeclaracao();

    TResultado resultado_ = TResultado::Segue;
    std::string motivo_;
    TEstado estado_ = TEstado::Texto;

    // Byte layout: 1 (8-bit) or 2 (UTF-16), and the order of a 2-byte unit.
    int largura_ = 1;
    bool bigEndian_ = false;
    unsigned char resto_[4] = {};  // a unit's first bytes, or the first bytes of the file
    size_t nResto_ = 0;
    bool layoutVisto_ = false;
    int nUnidades_ = 0;  // characters read after the byte order mark, counted up to 3

    // The markup being read: how far into "[CDATA[", "-->", "?>" or "]]>"; the quote of an
    // attribute value.
    int passo_ = 0;
    uint32_t aspa_ = 0;

    // The attribute name being read: its first characters, its length, and whether a blank
    // ended it (the next name character then begins another name).
    char nome_[7] = {};
    int tamNome_ = 0;
    bool nomeFechado_ = false;

    // Elements open, and the namespace declarations each of them made.
    int profundidade_ = 0;
    int atributos_ = 0;
    int namespaces_ = 0;
    int emEscopo_ = 0;
    uint8_t declaradosPor_[XML_PROFUNDIDADE_MAXIMA + 1] = {};

    // The XML declaration, when the document begins with one: its text, for the encoding.
    bool naDeclaracao_ = false;
    std::string declaracao_;
};
