#include <gtest/gtest.h>
#include <set>
#include <string>
#include "settings/Configuracao.h"
#include "settings/TiposDocumento.h"
#include "support/PastasEsperadas.h"

namespace {

// Every row, every column: a swapped key, route, tab, label or button shows here by name.
TEST(TiposDocumento, EachFolderKeyCarriesItsKindRouteAndWindowRow) {
    ASSERT_EQ(PASTAS_CONFIG.size(), PASTAS_ESPERADAS.size());
    size_t naJanela = 0;
    for (size_t i = 0; i < PASTAS_ESPERADAS.size(); ++i) {
        const TPastaEsperada& e = PASTAS_ESPERADAS[i];
        EXPECT_STREQ(PASTAS_CONFIG[i].chave, e.chave) << "cycle order, place " << i;
        EXPECT_EQ(PASTAS_CONFIG[i].tipo, e.tipo) << e.chave;
        EXPECT_EQ(TipoDaChave(e.chave), e.tipo) << e.chave;
        ASSERT_LT(size_t(e.tipo), TIPOS_DOCUMENTO.size()) << e.chave;
        EXPECT_STREQ(RotasUpload[e.tipo], e.rota) << e.chave;

        const TPastaTipo* p = nullptr;
        for (const TPastaTipo& q : TIPOS_DOCUMENTO[e.tipo].pastas)
            if (q.chave && e.chave == std::string(q.chave)) p = &q;
        ASSERT_NE(p, nullptr) << e.chave;
        EXPECT_EQ(p->NaJanela(), e.aba != nullptr) << e.chave;
        if (!e.aba || !p->NaJanela()) continue;
        ++naJanela;
        ASSERT_LT(size_t(p->janela.aba), ABAS_ESPERADAS.size()) << e.chave;
        EXPECT_STREQ(ABAS_ESPERADAS[size_t(p->janela.aba)].titulo, e.aba) << e.chave;
        EXPECT_EQ(p->janela.posicao, e.linhaNaAba) << e.chave;
        EXPECT_STREQ(p->janela.rotulo, e.rotulo) << e.chave;
        EXPECT_STREQ(p->janela.botao, e.botao) << e.chave;
    }
    EXPECT_EQ(naJanela, QTD_CAMPOS_PASTA);
    EXPECT_EQ(TipoDaChave("chave_que_nao_existe"), TIPOS_DOCUMENTO.size());
}

// The form loads and saves the keys in the cycle's order, except that the MDF-e events come
// right after the NF-e of purchases, before the two NFS-e keys.
TEST(TiposDocumento, FormKeysInTheLoadAndSaveOrder) {
    std::vector<std::string> esperado;
    for (const TPastaEsperada& e : PASTAS_ESPERADAS)
        if (e.aba && std::string(e.chave) != "events_upload_mdfe_xml") esperado.push_back(e.chave);
    const auto compra = std::find(esperado.begin(), esperado.end(), "nfe_upload_xml_1");
    ASSERT_NE(compra, esperado.end());
    esperado.insert(compra + 1, "events_upload_mdfe_xml");
    EXPECT_EQ(std::vector<std::string>(ORDEM_CHAVES_JANELA.begin(), ORDEM_CHAVES_JANELA.end()), esperado);
}

TEST(TiposDocumento, TheReferencePortalNamesEveryKindOnce) {
    std::set<std::string> nomes, rotas;
    for (const TTipoDocumento& t : TIPOS_DOCUMENTO) {
        EXPECT_TRUE(nomes.insert(t.nome).second) << t.nome;
        EXPECT_TRUE(rotas.insert(t.rota).second) << t.rota;
    }
}

}  // namespace
