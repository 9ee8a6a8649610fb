// The Windows-1252 decoder that libxml2 without iconv (the Windows build) is given: the
// characters, and the refusals, of the converter libxml2 has on Linux (glibc's iconv).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include "scan/Windows1252Xml.h"

namespace {

// What libxml2's converter for the name gives: UTF-8, or nothing when it refuses.
std::optional<std::string> PeloLibxml(const std::string& bytes) {
    xmlCharEncodingHandlerPtr h = xmlFindCharEncodingHandler("windows-1252");
    if (!h) return "(libxml2 sem conversor para windows-1252)";
    xmlBufferPtr entrada = xmlBufferCreate();
    xmlBufferPtr saida = xmlBufferCreate();
    xmlBufferAdd(entrada, reinterpret_cast<const xmlChar*>(bytes.data()), static_cast<int>(bytes.size()));
    const int r = xmlCharEncInFunc(h, saida, entrada);
    std::optional<std::string> texto;
    if (r >= 0)
        texto = std::string(reinterpret_cast<const char*>(xmlBufferContent(saida)), xmlBufferLength(saida));
    xmlBufferFree(entrada);
    xmlBufferFree(saida);
    xmlCharEncCloseFunc(h);
    return texto;
}

std::optional<std::string> PeloDecodificador(const std::string& bytes) {
    std::string saida(bytes.size() * 3, '\0');
    int tamSaida = static_cast<int>(saida.size());
    int tamEntrada = static_cast<int>(bytes.size());
    const int r = Windows1252ParaUtf8Xml(reinterpret_cast<unsigned char*>(saida.data()), &tamSaida,
                                         reinterpret_cast<const unsigned char*>(bytes.data()), &tamEntrada);
    if (r < 0) return std::nullopt;
    EXPECT_EQ(r, tamSaida);
    EXPECT_EQ(tamEntrada, static_cast<int>(bytes.size()));
    saida.resize(static_cast<size_t>(tamSaida));
    return saida;
}

TEST(Windows1252Xml, EachByteAsTheLibxmlConverter) {
    PreparaWindows1252NoLibxml();  // Windows: the converter libxml2 has is this one
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(PeloDecodificador(byte), PeloLibxml(byte)) << "byte " << b;
    }
    const std::string texto = "P\xE3o \x80 \x9C\x9F \xFF";
    EXPECT_EQ(PeloDecodificador(texto), std::optional<std::string>("Pão € œŸ ÿ"));
    EXPECT_EQ(PeloDecodificador(texto), PeloLibxml(texto));
}

TEST(Windows1252Xml, StopsWhenTheOutputFills_AndAtAByteWithoutCharacter) {
    struct Caso {
        std::string entrada;
        int espaco;
        int retorno, lidos, escritos;
    };
    const Caso casos[] = {
        {"\x80\x80\x80", 4, 3, 1, 3},   // the second "€" would not fit
        {"ab\x80", 4, 2, 2, 2},
        {"ab\x81" "c", 10, -2, 2, 2},   // stops at the byte without a character
        {"\x9D", 10, -2, 0, 0},
        {"", 10, 0, 0, 0},
    };
    for (const auto& c : casos) {
        std::string saida(static_cast<size_t>(c.espaco), '\0');
        int tamSaida = c.espaco;
        int tamEntrada = static_cast<int>(c.entrada.size());
        const int r = Windows1252ParaUtf8Xml(reinterpret_cast<unsigned char*>(saida.data()), &tamSaida,
                                             reinterpret_cast<const unsigned char*>(c.entrada.data()), &tamEntrada);
        EXPECT_EQ(r, c.retorno) << c.entrada;
        EXPECT_EQ(tamEntrada, c.lidos) << c.entrada;
        EXPECT_EQ(tamSaida, c.escritos) << c.entrada;
    }
}

}  // namespace
