/*
 * Pins the name filter given to each document kind and the rules by which a file name passes such
 * a filter, the two being tested apart with the filter texts written out in both.
 */
#include <gtest/gtest.h>
#include "scan/PassoPastas.h"
#include "settings/TiposDocumento.h"

namespace {

TEST(MascaraDoTipo, FilterOfEachKind) {
    // The position in this list is the kind's number: "-procEventoNFe.xml" at index 3 is what kind
    // 3 must give.
    const std::vector<std::string> esperado = {
        "", "", "", "-procEventoNFe.xml", "-procEventoCTe.xml", "-procInutNFe.xml", "-procInutCTe.xml", "", "",
        "-procEventoMDFe.xml", "-pro-lot.xml;-sit.xml;!-ped-sit.xml"};
    // The cast makes a failure print the number; a uint8_t would be streamed as a character.
    for (uint8_t t = 0; t < esperado.size(); ++t) EXPECT_EQ(MascaraDoTipo(t), esperado[t]) << int(t);
    // One past the last kind gives the empty filter, which lets every name through.
    EXPECT_EQ(MascaraDoTipo(uint8_t(TIPOS_DOCUMENTO.size())), "");
}

TEST(CasaMascara, Table) {
    struct Caso { const char* nome; const char* filtro; bool casa; };
    // Same text as kind 10's filter. "123-ped-sit.xml" also ends in "-sit.xml", so it is refused
    // only because an exclusion beats an inclusion. The rows keep pointers into this string, so it
    // must outlive them unchanged.
    const std::string t10 = "-pro-lot.xml;-sit.xml;!-ped-sit.xml";
    const std::vector<Caso> casos = {
        {"qualquer.xml", "", true},
        {"123-pro-lot.xml", t10.c_str(), true},
        {"123-sit.xml", t10.c_str(), true},
        {"123-SIT.xml", t10.c_str(), true},
        {"123-ped-sit.xml", t10.c_str(), false},
        {"123-PED-SIT.xml", t10.c_str(), false},
        {"123-nfe.xml", t10.c_str(), false},
        {"sit.xml", t10.c_str(), false},
        {"35-procEventoNFe.xml", "-procEventoNFe.xml", true},
        {"35-procEventoCTe.xml", "-procEventoNFe.xml", false},
        {"a.xml", ";;", true},                 // empty pieces are ignored: no inclusion left
        {"a.xml", "!-b.xml", true},            // only exclusions: everything else passes
        {"x-b.xml", "!-b.xml;;", false},
        {"a.xml", " a.xml", false},            // pieces are not trimmed
        {"x a.xml", " a.xml", true},
        {"a.xml", "!", false},                 // "!" alone excludes every name
    };
    for (const auto& c : casos) EXPECT_EQ(CasaMascara(c.nome, c.filtro), c.casa) << c.nome << " / " << c.filtro;
}

}  // namespace
