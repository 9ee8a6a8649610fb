// The agent killed at random moments of its cycle, over and over, over a tree and an ERP that
// change between runs, against a portal that answers with some latency. After every kill the
// store must be whole and hold nothing the portal did not accept; after the campaign one clean
// cycle sends what is left and a second sends nothing. Nothing is lost, nothing is invented,
// a content goes twice only when a kill caught it in flight.
//
// VENDRILL_CAMPANHA_MORTES sets the number of kills (a short campaign by default; bench/
// kill-campaign.sh runs the long ones), VENDRILL_CAMPANHA_SEMENTE the random seed, and
// VENDRILL_CAMPANHA_RELATORIO a file that receives the counts.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "portal/uFileUploadXML.h"
#include "settings/Configuracao.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

const char* const CHAVE = "chave-contador-campanha-Hk52";
const char* const SENHA_LOCAL = "senha-local-campanha-Vb83";
const char* const ROTA_NOTAS = "api/docs/nfenfce/upload";
const char* const PASTAS[] = {"a", "b"};  // two folders of the same route

int Ambiente(const char* nome, int padrao) {
    const char* v = std::getenv(nome);
    return v && *v ? std::atoi(v) : padrao;
}

// Where the cycle was when the kill came, from the last line the run wrote to the log: before
// any ("inicio": process start, settings, store opening), the start-up ("partida"), a folder
// being walked, an upload's outcome, the walk's summary, the ERP's reads and batches.
std::string Fase(const std::string& ultima, bool escreveu) {
    if (!escreveu) return "inicio";
    static const std::pair<const char*, const char*> FASES[] = {
        {"LOTE ", "lotes"},           {"ERP", "erp"},          {"TProcessa.execute", "resumo"},
        {"ListFilesFolder", "envios"}, {"ProcessaPasta", "varredura"}, {"FormCreate", "partida"},
    };
    for (const auto& [trecho, fase] : FASES)
        if (ultima.find(trecho) != std::string::npos) return fase;
    return "outro";
}

class TCampanha {
public:
    TAmbienteTeste amb;
    TAgenteTeste agente{amb};
    std::string banco;
    std::mt19937 rnd;
    int proximo = 0;

    explicit TCampanha(unsigned semente) : rnd(semente) { banco = amb.dir + "/local.db"; }

    std::string Pasta(int i) const { return amb.dir + "/xml/" + PASTAS[i]; }

    int Sorteio(int de, int ate) { return std::uniform_int_distribution<int>(de, ate)(rnd); }

    std::vector<std::string> Arquivos(int i) const {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(Pasta(i)))
            if (e.is_regular_file()) r.push_back(e.path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }

    // New documents, documents rewritten in place, deleted ones, invalid ones, and a content
    // copied into the other folder of the route.
    void MudaArvore() {
        for (int n = Sorteio(2, 8); n > 0; --n) {
            const int p = Sorteio(0, 1);
            const std::string id = std::to_string(++proximo);
            GravarArquivo(Pasta(p) + "/" + id + "-nfe.xml", XmlNota("campanha-" + id));
        }
        for (int p = 0; p < 2; ++p) {
            auto nomes = Arquivos(p);
            if (nomes.empty()) continue;
            const std::string nome = nomes[Sorteio(0, static_cast<int>(nomes.size()) - 1)];
            switch (Sorteio(0, 5)) {
                case 0:
                    fs::remove(Pasta(p) + "/" + nome);
                    break;
                case 1:
                case 2:
                    GravarArquivo(Pasta(p) + "/" + nome, XmlNota("reescrita-" + std::to_string(++proximo)));
                    break;
                case 3:
                    GravarArquivo(Pasta(1 - p) + "/copia-" + nome, LerArquivo(Pasta(p) + "/" + nome));
                    break;
                default:
                    break;
            }
        }
        if (Sorteio(0, 2) == 0)
            GravarArquivo(Pasta(Sorteio(0, 1)) + "/" + std::to_string(++proximo) + "-quebrado.xml",
                          "<nfeProc><NFe><infNFe Id=\"quebrado\">");
    }

    // Well-formed contents in the tree now (the invalid ones never go).
    std::set<std::string> ConteudosValidos() const {
        std::set<std::string> r;
        for (int p = 0; p < 2; ++p)
            for (const auto& nome : Arquivos(p))
                if (nome.find("quebrado") == std::string::npos) r.insert(Sha1Arquivo(Pasta(p) + "/" + nome));
        return r;
    }
};

struct TContas {
    int mortes = 0, acabaramAntes = 0, perdidos = 0, fantasmas = 0, fantasmasErp = 0, repeticoes = 0;
    int integridadeRuim = 0, linhasRasgadas = 0, linhasColadas = 0, restos = 0, perdidosErp = 0;
    std::map<std::string, int> fases;
};

std::string Relatorio(const TContas& c, int limite) {
    std::ostringstream s;
    s << "mortes " << c.mortes << " (acabaram antes da morte: " << c.acabaramAntes << ")\n"
      << "perdidos " << c.perdidos << ", perdidos do ERP " << c.perdidosErp << "\n"
      << "fantasmas " << c.fantasmas << ", fantasmas do ERP " << c.fantasmasErp << "\n"
      << "repeticoes " << c.repeticoes << " (limite " << limite << ")\n"
      << "integridade ruim " << c.integridadeRuim << "\n"
      << "linhas de log rasgadas " << c.linhasRasgadas << ", coladas " << c.linhasColadas << "\n"
      << "restos nas pastas " << c.restos << "\n"
      << "fases:";
    for (const auto& [f, n] : c.fases) s << " " << f << "=" << n;
    return s.str() + "\n";
}

}  // namespace

TEST(CampanhaMorte, RandomKillsNeitherLoseNorInventUploads) {
    const int mortes = Ambiente("VENDRILL_CAMPANHA_MORTES", 12);
    TCampanha c(static_cast<unsigned>(Ambiente("VENDRILL_CAMPANHA_SEMENTE", 20261217)));
    TPortalProcesso portal(CHAVE, c.amb.dir + "/portal", 0, -1, 15);
    c.amb.Config("WEBSERVICE", "Url", portal.Url());
    c.amb.Config("WEBSERVICE", "Key", CHAVE);
    c.amb.Config("BANCO", "DRIVERID", "SQLite");
    c.amb.Config("BANCO", "DATABASE", "local.db");
    c.amb.Config("BANCO", "PASSWORD", SENHA_LOCAL);
    for (int p = 0; p < 2; ++p) {
        fs::create_directories(c.Pasta(p));
        c.amb.Config("DATA", "nfenfce_upload_xml_" + std::to_string(p + 1), c.Pasta(p));
    }
    // The ERP: NFC-e rows whose situations move between runs among the watched ones.
    TBancoFbTeste erp("campanha");
    CriaEsquemaErp(erp);
    erp.Configura(c.amb);
    InsereNfceEmMassa(erp, 1, 300, "D");
    int linhasErp = 300;

    // Where each kill is drawn: uniformly up to a little past the cycle's length, learnt from the
    // last run that ended on its own; after five kills in a row with none, the guess grows, so
    // that on a slow system the kills still reach the end of the cycle.
    int duracao = 1500, seguidas = 0;
    TContas contas;

    // The accepted (route, content) pairs, each once.
    auto aceitos = [&] {
        std::set<std::pair<std::string, std::string>> r;
        for (auto& x : portal.ArquivosRecebidos()) r.insert(x);
        return r;
    };
    auto situacoesAceitas = [&] {
        std::set<std::pair<std::string, std::string>> r;
        auto chaves = portal.LinhasDeLote(ROTA_STATUS_ERP, "chave");
        auto sit = portal.LinhasDeLote(ROTA_STATUS_ERP, "situacao");
        for (size_t i = 0; i < chaves.size() && i < sit.size(); ++i) r.insert({chaves[i], sit[i]});
        return r;
    };
    // A kill may come before the store made a table: nothing recorded there yet.
    auto temTabela = [&](const char* nome) {
        return ColunaSqlite(c.banco, std::string("select count(*) from sqlite_master where name = '") + nome + "'") ==
               std::vector<std::string>{"1"};
    };
    auto fantasmas = [&] {
        if (!temTabela("arquivos")) return 0;
        const auto a = aceitos();
        int n = 0;
        for (const auto& par : LinhasArquivos(c.banco)) n += !a.count(par);
        return n;
    };
    auto fantasmasErp = [&] {
        if (!temTabela("status_erp")) return 0;
        const auto a = situacoesAceitas();
        int n = 0;
        auto chaves = ColunaSqlite(c.banco, "select chave from status_erp order by chave");
        auto sit = ColunaSqlite(c.banco, "select situacao from status_erp order by chave");
        for (size_t i = 0; i < chaves.size(); ++i) n += !a.count({chaves[i], sit[i]});
        return n;
    };

    // Runs go on until the kills are all given; a run that ends before its kill does not count
    // as one (bounded, should the cycles become too short to catch).
    for (int i = 0; contas.mortes < mortes && i < 3 * mortes; ++i) {
        c.MudaArvore();
        const std::string sits[] = {"D", "O", "R", "A"};
        for (int n = c.Sorteio(0, 4); n > 0; --n)
            erp.Executa("update NFCE_MASTER set SITUACAO = '" + sits[c.Sorteio(0, 3)] + "' where CODIGO = " +
                        std::to_string(c.Sorteio(1, linhasErp)));
        if (c.Sorteio(0, 1)) {
            const int novas = c.Sorteio(1, 20);
            InsereNfceEmMassa(erp, linhasErp + 1, novas, "D");
            linhasErp += novas;
        }

        const int espera = c.Sorteio(0, duracao + duracao / 5);
        const std::string diario = c.amb.LogDoDia();
        const auto inicio = Relogio::now();
        auto a = c.agente.Inicia({"--once"});
        const int codigo = a->Esperar(espera);
        if (codigo != -1) {
            ++contas.acabaramAntes;
            duracao = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio).count());
            seguidas = 0;
            // 1: an invalid file stays pending
            EXPECT_TRUE(codigo == 0 || codigo == 1) << codigo << a->saida << a->erros;
        } else {
            a->Matar();
            a->Esperar(20000);
            ++contas.mortes;
            if (++seguidas == 5) {
                duracao += duracao / 4;
                seguidas = 0;
            }
            const std::string depois = c.amb.LogDoDia();
            const std::string deste = depois.size() > diario.size() ? depois.substr(diario.size()) : "";
            std::string ultima = deste;
            const size_t fim = ultima.find_last_of('\n', ultima.size() >= 2 ? ultima.size() - 2 : 0);
            if (fim != std::string::npos && fim + 1 < ultima.size()) ultima = ultima.substr(fim + 1);
            ++contas.fases[Fase(ultima, !deste.empty())];
        }
        // After every kill: the store whole, nothing in it that the portal did not take.
        if (fs::exists(c.banco)) {
            const auto integ = ColunaSqlite(c.banco, "pragma integrity_check");
            contas.integridadeRuim += integ != std::vector<std::string>{"ok"};
            const int f = fantasmas();
            contas.fantasmas += f;
            EXPECT_EQ(f, 0) << "run " << i;
            const int fe = fantasmasErp();
            contas.fantasmasErp += fe;
            EXPECT_EQ(fe, 0) << "run " << i;
        }
    }

    // One clean cycle sends what is left; a second sends nothing.
    auto r = c.agente.UmaVez(300000);
    EXPECT_TRUE(r.codigo == 0 || r.codigo == 1) << r.saida << r.erros;
    const size_t depoisDoLimpo = portal.Recebidos();
    r = c.agente.UmaVez(300000);
    EXPECT_TRUE(r.codigo == 0 || r.codigo == 1) << r.saida << r.erros;
    EXPECT_EQ(portal.Recebidos(), depoisDoLimpo) << "the second clean cycle sent something";

    const auto a = aceitos();
    for (const auto& h : c.ConteudosValidos()) contas.perdidos += !a.count({ROTA_NOTAS, h});
    contas.fantasmas += fantasmas();
    contas.fantasmasErp += fantasmasErp();
    std::map<std::pair<std::string, std::string>, int> vezes;
    for (const auto& x : portal.ArquivosRecebidos()) ++vezes[x];
    for (const auto& [par, n] : vezes) contas.repeticoes += n - 1;
    contas.integridadeRuim += ColunaSqlite(c.banco, "pragma integrity_check") != std::vector<std::string>{"ok"};

    // Every NFC-e the ERP holds in a watched situation reached the portal as it is now.
    {
        const auto aceitas = situacoesAceitas();
        for (const auto& item : erp.Coluna("select CHAVE || '=' || SITUACAO from NFCE_MASTER")) {
            const size_t igual = item.find('=');
            const std::string chave = item.substr(0, igual), sit = item.substr(igual + 1);
            if (sit == "D" || sit == "O" || sit == "R") contas.perdidosErp += !aceitas.count({chave, sit});
        }
    }

    // The log: a kill may cut a line, but the next line starts on a line of its own.
    {
        const std::string texto = c.amb.LogDoDia();
        std::stringstream ss(texto);
        std::string linha;
        while (std::getline(ss, linha)) {
            if (linha.empty() || linha.back() != '\r') ++contas.linhasRasgadas;
            // a line glued to the start of another carries a second "-Class: "
            if (linha.find("-Class: ", linha.find("-Class: ") + 1) != std::string::npos) ++contas.linhasColadas;
        }
    }

    // Nothing of ours stays in the user's folders.
    for (int p = 0; p < 2; ++p)
        for (const auto& nome : c.Arquivos(p)) contas.restos += nome.rfind(".vendrill", 0) == 0;
    for (int p = 0; p < 2; ++p)
        for (const auto& e : fs::directory_iterator(c.Pasta(p)))
            contas.restos += !e.is_regular_file();

    const int limite = contas.mortes * UPLOADS_SIMULTANEOS_PADRAO;
    const std::string rel = Relatorio(contas, limite);
    std::cout << rel;
    if (const char* arq = std::getenv("VENDRILL_CAMPANHA_RELATORIO"))
        std::ofstream(arq) << rel;
    EXPECT_EQ(contas.mortes, mortes) << "the cycles ended before their kills\n" << rel;
    EXPECT_EQ(contas.perdidos, 0) << rel;
    EXPECT_EQ(contas.perdidosErp, 0) << rel;
    EXPECT_EQ(contas.fantasmas, 0) << rel;
    EXPECT_EQ(contas.fantasmasErp, 0) << rel;
    EXPECT_LE(contas.repeticoes, limite) << rel;
    EXPECT_EQ(contas.integridadeRuim, 0) << rel;
    EXPECT_EQ(contas.linhasColadas, 0) << rel;
    EXPECT_EQ(contas.restos, 0) << rel;
}
