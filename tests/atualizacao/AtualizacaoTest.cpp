// The update channel's checks: versions, the manifest's form and signature, the once-a-day
// rule, and the whole look at a real HTTPS channel (the reference portal on loopback, its
// certificate from the tests' CA; on Linux) with every refusal leaving nothing to run and nothing new in
// the install folder.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include "atualizacao/Atualizacao.h"
#include "atualizacao/EstadoAtualizacao.h"
#include "atualizacao/Manifesto.h"
#include "atualizacao/Versao.h"
#include "platform/Relogio.h"
#include "platform/Sistema.h"
#include "portal/uFileUploadXML.h"
#include "support/Ambiente.h"
#include "support/CertificadosTeste.h"
#include "support/Falhas.h"

namespace fs = std::filesystem;

namespace {

TEST(VersaoAgente, ComparesDottedNumbersPartByPart) {
    struct Caso { const char* a; const char* b; int esperado; };
    const Caso casos[] = {
        {"1.0", "1.0", 0},   {"1.4", "1.4.0", 0}, {"1.10", "1.9", 1}, {"2.0", "10.0", -1},
        {"0.1", "0.1.1", -1}, {"3", "2.99.99", 1}, {"1.0.0.1", "1.0", 1},
    };
    for (const Caso& c : casos) {
        const auto a = LeVersao(c.a), b = LeVersao(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const int r = ComparaVersoes(*a, *b);
        EXPECT_EQ((r > 0) - (r < 0), c.esperado) << c.a << " vs " << c.b;
    }
    for (const char* ruim : {"", "1.", ".1", "1..2", "1.a", "v1", "1 .2", "1.2.3.4.5", "1234567", "-1"})
        EXPECT_FALSE(LeVersao(ruim)) << '"' << ruim << '"';
}

struct TChaves {
    TChavePublica pub{};
    TChavePrivada priv{};
    TChaves() { GeraParDeChaves(pub, priv); }
};

TManifesto ManifestoTeste(const std::string& versao = "2.0") {
    TManifesto m;
    m.versao = versao;
    m.instalador = "vendrill-setup-" + versao + ".exe";
    m.tamanho = 1234;
    m.sha256.fill(0xAB);
    m.substituiDesde = "0.1";
    return m;
}

std::string Trocado(std::string s, const std::string& de, const std::string& para) {
    const size_t p = s.find(de);
    EXPECT_NE(p, std::string::npos) << de;
    if (p != std::string::npos) s.replace(p, de.size(), para);
    return s;
}

TEST(ManifestoAtualizacao, OnlyTheInstalledKeysUntouchedSignatureIsTaken) {
    const TChaves chaves, outras;
    const std::string bom = AssinaManifesto(ManifestoTeste(), chaves.priv);
    const TManifesto m = VerificaManifesto(bom, chaves.pub);
    EXPECT_EQ(m.versao, "2.0");
    EXPECT_EQ(m.instalador, "vendrill-setup-2.0.exe");
    EXPECT_EQ(m.tamanho, 1234u);
    EXPECT_EQ(m.substituiDesde, "0.1");

    const std::string pubHex = Hex(chaves.pub.data(), 32), outraHex = Hex(outras.pub.data(), 32);
    const std::string deOutra = AssinaManifesto(ManifestoTeste(), outras.priv);
    const std::string assinatura = bom.substr(bom.rfind("assinatura="));
    struct Caso { const char* nome; std::string texto; const char* motivo; };
    const Caso casos[] = {
        {"sem assinatura", bom.substr(0, bom.rfind("assinatura=")), "sem assinatura"},
        {"assinatura vazia", Trocado(bom, assinatura, "assinatura=\n"), "sem assinatura valida"},
        {"versao adulterada", Trocado(bom, "versao=2.0", "versao=2.1"), "assinatura do manifesto invalida"},
        {"tamanho adulterado", Trocado(bom, "tamanho=1234", "tamanho=1235"), "assinatura do manifesto invalida"},
        {"uma linha a mais", Trocado(bom, "chave=", "extra=1\nchave="), "mal formado"},
        {"outra chave", deOutra, "outra chave"},
        // Signed by another key that claims to be the installed one: the signature is what counts.
        {"outra chave disfarcada", Trocado(deOutra, "chave=" + outraHex, "chave=" + pubHex),
         "assinatura do manifesto invalida"},
        {"acima do limite", bom + std::string(MAX_MANIFESTO, '#'), "acima do limite"},
    };
    for (const Caso& c : casos) {
        try {
            VerificaManifesto(c.texto, chaves.pub);
            ADD_FAILURE() << c.nome << ": aceito";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << c.nome << ": " << e.what();
        }
    }
}

TEST(ManifestoAtualizacao, SignedFieldsStillHaveToBeSane) {
    const TChaves chaves;
    struct Caso { const char* nome; std::function<void(TManifesto&)> muda; const char* motivo; };
    const Caso casos[] = {
        {"caminho no nome", [](TManifesto& m) { m.instalador = "..\\vendrill.exe"; }, "nome de instalador"},
        {"nao e .exe", [](TManifesto& m) { m.instalador = "vendrill-setup.bat"; }, "nome de instalador"},
        {"versao com letras", [](TManifesto& m) { m.versao = "2.0-beta"; }, "versao invalida"},
        {"substitui_desde vazio", [](TManifesto& m) { m.substituiDesde = ""; }, "substitui_desde"},
    };
    for (const Caso& c : casos) {
        TManifesto m = ManifestoTeste();
        c.muda(m);
        EXPECT_THROW(
            {
                try {
                    VerificaManifesto(AssinaManifesto(m, chaves.priv), chaves.pub);
                } catch (const std::exception& e) {
                    EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << c.nome << ": " << e.what();
                    throw;
                }
            },
            std::exception)
            << c.nome;
    }
}

TEST(EstadoAtualizacao, TheChannelIsDueOnceADayAndAfterTheClockGoesBack) {
    const TMomento agora = MomentoLocal(2026, 12, 18, 10);
    const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(agora.time_since_epoch()).count();
    struct Caso { int64_t ultima; bool devida; };
    const Caso casos[] = {
        {0, true}, {s, false}, {s - 3600, false}, {s - INTERVALO_VERIFICACAO_S + 1, false},
        {s - INTERVALO_VERIFICACAO_S, true}, {s - 40 * 3600, true}, {s + 3600, true},
    };
    for (const Caso& c : casos) {
        TEstadoAtualizacao e;
        e.ultimaVerificacao = c.ultima;
        EXPECT_EQ(VerificacaoDevida(e, agora), c.devida) << c.ultima - s;
    }
    // What is recorded reads back.
    const std::string pasta = TempDirNovo() + "/Vendrill/Atualizacao";
    TEstadoAtualizacao e;
    e.ultimaVerificacao = s;
    e.versaoRecusada = "2.0";
    e.aviso = "falhou:2.0";
    GravaEstadoAtualizacao(pasta, e);
    const TEstadoAtualizacao lido = LeEstadoAtualizacao(pasta);
    EXPECT_EQ(lido.ultimaVerificacao, s);
    EXPECT_EQ(lido.versaoRecusada, "2.0");
    EXPECT_EQ(lido.aviso, "falhou:2.0");
}

#ifndef _WIN32
// Under Wine the whole path, channel included, is the end-to-end test's
// (installer/testa-atualizacao): the agent there is installed by its installer.

// The install folder (the test's executable folder) and the user's update folder around a
// reference portal that serves the channel over HTTPS.
class CanalAtualizacao : public ::testing::Test {
public:
    TAmbienteTeste amb;
    TConfiancaTeste confianca;
    TChaves chaves;
    std::string canal = amb.Caminho("canal"), estado = amb.Caminho("usuario/Vendrill/Atualizacao");
    std::string recebido = amb.Caminho("portal");
    std::string instalador;  // the good installer's bytes

    void SetUp() override {
        fs::create_directories(canal);
        fs::create_directories(amb.Caminho("instalado"));
        DefinirCaminhoExecutavel(amb.Caminho("instalado/vendrill.exe"));
        GravarArquivo(amb.Caminho("instalado/vendrill.exe"), "MZ a versao em uso");
        GravarArquivo(amb.Caminho("instalado/" + std::string(NOME_CHAVE_PUBLICA)), Hex(chaves.pub.data(), 32) + "\n");
        for (int i = 0; i < 20000; ++i) instalador += static_cast<char>((i * 7919) >> 3);
    }
    void TearDown() override { DefinirRelogio({}); }

    // Publishes `bytes` as the installer of version `versao`, and its manifest signed by `priv`.
    std::string Publica(const std::string& versao, const std::string& bytes, const TChavePrivada& priv,
                        const std::string& desde = "0.1") {
        TManifesto m;
        m.versao = versao;
        m.instalador = "vendrill-setup-" + versao + ".exe";
        m.tamanho = bytes.size();
        TResumoInstalador h;
        h.Atualiza(bytes.data(), bytes.size());
        m.sha256 = h.Final();
        m.substituiDesde = desde;
        GravarArquivo(canal + "/" + m.instalador, bytes);
        const std::string texto = AssinaManifesto(m, priv);
        GravarArquivo(canal + "/" + NOME_MANIFESTO, texto);
        return texto;
    }

    TContextoAtualizacao Contexto(const TPortalProcesso& portal) {
        TContextoAtualizacao c;
        c.urlCanal = portal.Url() + "atualizacoes/";
        c.versaoAtual = "1.0";
        c.pastaExecutavel = amb.Caminho("instalado/");
        c.pastaEstado = estado;
        c.linhaVisao = [this](const std::string& l) { linhas.push_back(l); };
        return c;
    }

    std::set<std::string> Conteudo(const std::string& pasta) {
        std::set<std::string> r;
        if (!fs::exists(pasta)) return r;
        for (const auto& e : fs::recursive_directory_iterator(pasta)) {
            const std::string rel = fs::relative(e.path(), pasta).string();
            if (rel.rfind("LOG", 0) != 0) r.insert(rel + (e.is_regular_file() ? ":" + LerArquivo(e.path().string()) : ""));
        }
        return r;
    }

    size_t PedidosAoCanal() {
        const std::string log = LerArquivo(recebido + "/atualizacoes.log");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    std::string LogInstalado() {
        std::string t;
        if (!fs::exists(amb.Caminho("instalado/LOG"))) return t;
        for (const auto& e : fs::directory_iterator(amb.Caminho("instalado/LOG"))) t += LerArquivo(e.path().string());
        return t;
    }

    std::vector<std::string> linhas;
};

TEST_F(CanalAtualizacao, AGoodUpdateIsFetchedCheckedAndLeftOutsideTheInstallFolder) {
    TPortalProcesso portal("k", recebido, Tls(CertificadosTeste().bom), {"--atualizacoes", canal});
    Publica("2.0", instalador, chaves.priv);
    const auto antes = Conteudo(amb.Caminho("instalado"));
    const TVerificacaoAtualizacao v = VerificaAtualizacao(Contexto(portal));
    ASSERT_EQ(v.desfecho, TDesfechoAtualizacao::Pronta) << LogInstalado();
    EXPECT_EQ(v.manifesto.versao, "2.0");
    EXPECT_EQ(LerArquivo(v.instalador), instalador);
    EXPECT_EQ(fs::path(v.instalador).parent_path(), fs::path(estado));
    EXPECT_EQ(Conteudo(amb.Caminho("instalado")), antes);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_NE(linhas[0].find(" - Atualização disponível: versão 2.0."), std::string::npos) << linhas[0];
    EXPECT_NE(LogInstalado().find("ATUALIZACAO DISPONIVEL: versao 2.0 (em uso: 1.0)"), std::string::npos);
}

// Every refusal: one ERRO line saying why, no installer kept, the install folder untouched.
TEST_F(CanalAtualizacao, EachRefusalIsOneErrorLineAndLeavesNothingToRun) {
    const TChaves outras;
    struct Caso {
        const char* nome;
        std::function<void(CanalAtualizacao&)> prepara;
        TDesfechoAtualizacao desfecho;
        const char* linha;  // in the day's log
    };
    using D = TDesfechoAtualizacao;
    const Caso casos[] = {
        {"outra chave", [&](CanalAtualizacao& t) { t.Publica("2.0", t.instalador, outras.priv); }, D::Recusada,
         "ERRO-Class: TAtualizacao-mensagem: ATUALIZACAO RECUSADA: manifesto assinado por outra chave"},
        {"adulterado",
         [](CanalAtualizacao& t) {
             const std::string m = t.Publica("2.0", t.instalador, t.chaves.priv);
             GravarArquivo(t.canal + "/" + NOME_MANIFESTO, Trocado(m, "substitui_desde=0.1", "substitui_desde=0.0"));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: assinatura do manifesto invalida"},
        {"sem assinatura",
         [](CanalAtualizacao& t) {
             const std::string m = t.Publica("2.0", t.instalador, t.chaves.priv);
             GravarArquivo(t.canal + "/" + NOME_MANIFESTO, m.substr(0, m.rfind("assinatura=")));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: manifesto sem assinatura"},
        {"instalador maior",
         [](CanalAtualizacao& t) {
             t.Publica("2.0", t.instalador, t.chaves.priv);
             GravarArquivo(t.canal + "/vendrill-setup-2.0.exe", t.instalador + "x");
         },
         D::Recusada, "ATUALIZACAO RECUSADA: instalador maior que os 20000 bytes do manifesto"},
        {"instalador menor",
         [](CanalAtualizacao& t) {
             t.Publica("2.0", t.instalador, t.chaves.priv);
             GravarArquivo(t.canal + "/vendrill-setup-2.0.exe", t.instalador.substr(1));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: instalador de 19999 bytes, o manifesto diz 20000"},
        {"outro conteudo",
         [](CanalAtualizacao& t) {
             t.Publica("2.0", t.instalador, t.chaves.priv);
             std::string b = t.instalador;
             b[10000] ^= 1;
             GravarArquivo(t.canal + "/vendrill-setup-2.0.exe", b);
         },
         D::Recusada, "ATUALIZACAO RECUSADA: SHA-256 do instalador difere do manifesto"},
        {"versao antiga", [](CanalAtualizacao& t) { t.Publica("0.9", t.instalador, t.chaves.priv); }, D::Recusada,
         "ATUALIZACAO RECUSADA: versao 0.9 do canal nao e mais nova que a em uso (1.0)"},
        // An old manifest, genuinely signed, served again.
        {"reprise da versao em uso", [](CanalAtualizacao& t) { t.Publica("1.0", t.instalador, t.chaves.priv); },
         D::SemNovidade, "INFO-Class: TAtualizacao-mensagem: ATUALIZACAO: a versao 1.0 do canal ja esta em uso."},
        {"substitui so versoes novas",
         [](CanalAtualizacao& t) { t.Publica("3.0", t.instalador, t.chaves.priv, "2.0"); }, D::Recusada,
         "ATUALIZACAO RECUSADA: a versao 3.0 substitui apenas a partir da 2.0"},
        {"manifesto acima do limite",
         [](CanalAtualizacao& t) {
             const std::string m = t.Publica("2.0", t.instalador, t.chaves.priv);
             GravarArquivo(t.canal + "/" + NOME_MANIFESTO, m + std::string(MAX_MANIFESTO, '\n'));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: manifesto resposta acima do limite de 4096 bytes"},
        {"instalador acima do limite",
         [](CanalAtualizacao& t) {
             TManifesto m = ManifestoTeste("2.0");
             m.tamanho = MAX_INSTALADOR + 1;
             GravarArquivo(t.canal + "/" + NOME_MANIFESTO, AssinaManifesto(m, t.chaves.priv));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: instalador de 67108865 bytes, acima do limite de 67108864"},
        {"sem chave instalada",
         [](CanalAtualizacao& t) {
             t.Publica("2.0", t.instalador, t.chaves.priv);
             fs::remove(t.amb.Caminho("instalado/" + std::string(NOME_CHAVE_PUBLICA)));
         },
         D::Recusada, "ATUALIZACAO RECUSADA: chave publica de atualizacao ausente"},
        {"versao que ja falhou aqui",
         [](CanalAtualizacao& t) {
             t.Publica("2.0", t.instalador, t.chaves.priv);
             TEstadoAtualizacao e;
             e.versaoRecusada = "2.0";
             GravaEstadoAtualizacao(t.estado, e);
         },
         D::SemNovidade, "INFO-Class: TAtualizacao-mensagem: ATUALIZACAO: a versao 2.0 ja falhou ao iniciar neste computador"},
    };
    TPortalProcesso portal("k", recebido, Tls(CertificadosTeste().bom), {"--atualizacoes", canal});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove_all(estado);
        fs::remove_all(amb.Caminho("instalado/LOG"));
        for (const auto& e : fs::directory_iterator(canal)) fs::remove(e.path());
        GravarArquivo(amb.Caminho("instalado/" + std::string(NOME_CHAVE_PUBLICA)), Hex(chaves.pub.data(), 32) + "\n");
        c.prepara(*this);
        const auto antes = Conteudo(amb.Caminho("instalado"));
        linhas.clear();
        const TVerificacaoAtualizacao v = VerificaAtualizacao(Contexto(portal));
        EXPECT_EQ(v.desfecho, c.desfecho);
        EXPECT_TRUE(v.instalador.empty());
        const std::string log = LogInstalado();
        EXPECT_EQ(Contar(log, c.linha), 1) << log;
        EXPECT_EQ(Contar(log, "-ERRO-"), c.desfecho == D::Recusada ? 1 : 0) << log;
        EXPECT_EQ(Conteudo(amb.Caminho("instalado")), antes);
        // Only the record of the request is kept for the user.
        for (const auto& e : fs::directory_iterator(estado))
            EXPECT_EQ(e.path().filename(), NOME_ESTADO_ATUALIZACAO);
        EXPECT_TRUE(linhas.empty() || c.desfecho == D::Recusada);
    }
}

// A channel that is down, or answers too slowly, costs one bounded request, and nothing more
// until a day has passed.
TEST_F(CanalAtualizacao, AChannelDownOrSlowCostsOneBoundedRequestADay) {
    TMomento agora = MomentoLocal(2026, 12, 18, 9);
    DefinirRelogio([&agora] { return agora; });
    DefinirEscalaTimeoutsParaTestes(100);  // the 30 s answer timeout becomes 300 ms
    Publica("2.0", instalador, chaves.priv);
    {
        TPortalProcesso lento("k", recebido, Tls(CertificadosTeste().bom),
                              {"--atualizacoes", canal, "--atraso-atualizacoes", "3000"});
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(VerificaAtualizacao(Contexto(lento)).desfecho, TDesfechoAtualizacao::Falhou);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(3));
        EXPECT_EQ(PedidosAoCanal(), 1u);
        EXPECT_EQ(Contar(LogInstalado(), "ERRO-Class: TAtualizacao-mensagem: ATUALIZACAO: canal de atualizacao inacessivel:"), 1);
        agora += std::chrono::hours(23);
        EXPECT_EQ(VerificaAtualizacao(Contexto(lento)).desfecho, TDesfechoAtualizacao::NaoDevida);
        EXPECT_EQ(PedidosAoCanal(), 1u);
    }
    DefinirEscalaTimeoutsParaTestes(1);
    // Down: nothing listens on the port.
    int porta = 0;
    {
        TPortalProcesso p("k", recebido, Tls(CertificadosTeste().bom), {"--atualizacoes", canal});
        porta = p.Porta();
    }
    TContextoAtualizacao c;
    c.urlCanal = "https://127.0.0.1:" + std::to_string(porta) + "/atualizacoes/";
    c.versaoAtual = "1.0";
    c.pastaExecutavel = amb.Caminho("instalado/");
    c.pastaEstado = estado;
    agora += std::chrono::hours(2);
    EXPECT_EQ(VerificaAtualizacao(c).desfecho, TDesfechoAtualizacao::Falhou);
    EXPECT_EQ(Contar(LogInstalado(), "ERRO-Class: TAtualizacao-mensagem: ATUALIZACAO: canal de atualizacao inacessivel:"), 2);
    agora += std::chrono::hours(1);
    EXPECT_EQ(VerificaAtualizacao(c).desfecho, TDesfechoAtualizacao::NaoDevida);
    // Two requests in all, each logged as it went.
    EXPECT_EQ(Contar(LogInstalado(), "ATUALIZACAO: consultando o canal"), 2);
}

TEST_F(CanalAtualizacao, TheChannelMustBeHttpsWithACertificateTheSystemTrusts) {
    Publica("2.0", instalador, chaves.priv);
    {
        TPortalProcesso estranho("k", recebido, Tls(CertificadosTeste().estranho), {"--atualizacoes", canal});
        EXPECT_EQ(VerificaAtualizacao(Contexto(estranho)).desfecho, TDesfechoAtualizacao::Falhou);
        EXPECT_EQ(Contar(LogInstalado(), "ERRO-Class: TAtualizacao-mensagem: ATUALIZACAO: canal de atualizacao inacessivel:"), 1) << LogInstalado();
        EXPECT_EQ(PedidosAoCanal(), 0u);
    }
    fs::remove_all(estado);
    TContextoAtualizacao c;
    c.urlCanal = "http://127.0.0.1:1/atualizacoes/";
    c.versaoAtual = "1.0";
    c.pastaExecutavel = amb.Caminho("instalado/");
    c.pastaEstado = estado;
    EXPECT_EQ(VerificaAtualizacao(c).desfecho, TDesfechoAtualizacao::Recusada);
    EXPECT_EQ(Contar(LogInstalado(), "ATUALIZACAO RECUSADA: [ATUALIZACAO] Url deve ser um endereco https://"), 1);
    // Off by default.
    c.urlCanal = "";
    fs::remove_all(estado);
    EXPECT_EQ(VerificaAtualizacao(c).desfecho, TDesfechoAtualizacao::Desligada);
    EXPECT_FALSE(fs::exists(estado));
}

#endif

}  // namespace
