// Bad input from every side the agent reads: a watched tree full of awkward entries, broken
// settings files and portals that answer badly (ERP rows made of nulls:
// servidor/EntradaRuimErpTest.cpp). The agent must neither crash nor hang nor grow, and must
// count each file as the folder pass says.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <filesystem>
#include <thread>
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "portal/uFileUploadXML.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "settings/TiposDocumento.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"
#include "support/RespostasHostis.h"
#include "ApoioEntradaRuim.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

namespace {

[[maybe_unused]] long long MsDesde(Relogio::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - t).count();
}

std::vector<TRequisicaoTeste> Arquivos(const TPortalTeste& p) {
    std::vector<TRequisicaoTeste> r;
    for (auto& q : p.Requisicoes())
        if (q.Parte(CAMPO_FORM_ARQUIVO)) r.push_back(q);
    return r;
}

}  // namespace

// ------------------------------------------------------------------ the watched tree

// FIFOs, devices, links to /dev and loops of links: Linux's hostile tree. Windows has its
// own cases in the platform's Windows tests.
#ifndef _WIN32
TEST(EntradaRuim, HostileTreeIsCountedWithoutCrashHangOrGrowingMemory) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    ConfiguraAgente(amb, portal.Url());
    const std::string raiz = amb.dir + "/xml/arvore";
    fs::create_directories(raiz);
    amb.Config("DATA", "nfenfce_upload_xml_1", raiz);

    // Taken and sent: odd names, deep folders, another encoding.
    std::map<std::string, std::string> validos;  // path -> content
    auto valido = [&](const std::string& rel, const std::string& conteudo) {
        GravarArquivo(raiz + "/" + rel, conteudo);
        validos[raiz + "/" + rel] = conteudo;
    };
    valido("aspas\"duplas'simples.xml", XmlNota("1"));
    valido("linha\r\nquebrada.xml", XmlNota("2"));
    valido("n\xE3o-utf8-\xE7.xml", XmlNota("3"));
    valido(std::string(251, 'n') + ".xml", XmlNota("4"));
    std::string fundo;
    for (int i = 0; i < 100; ++i) fundo += "nivel" + std::to_string(i) + "/";
    valido(fundo + "profundo.xml", XmlNota("5"));
    {
        std::string u8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><nfeProc><x>utf16 \xC3\xA7</x></nfeProc>";
        valido("utf16.xml", "\xFF\xFE" + Utf8ParaUtf16Le(u8));
    }

    // Not well-formed: each is counted invalid, and none may be expanded or read whole.
    {
        // 200,000 nested elements: past the check's depth bound, refused before the parser
        // holds a level of them.
        std::string a;
        for (int i = 0; i < 200000; ++i) a += "<a>";
        for (int i = 0; i < 200000; ++i) a += "</a>";
        GravarArquivo(raiz + "/aninhado.xml", a);
    }
    {
        int fd = ::open((raiz + "/grande.xml").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 2LL * 1024 * 1024 * 1024), 0) << "2 GB sparse file";
        ::close(fd);
    }
    GravarArquivo(raiz + "/vazio.xml", "");
    std::string bomba = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        bomba += "<!ENTITY " + std::string(1, char('a' + i)) + " \"";
        for (int j = 0; j < 10; ++j) bomba += "&" + std::string(1, char('a' + i - 1)) + ";";
        bomba += "\">";
    }
    bomba += "]><r>&j;</r>";
    GravarArquivo(raiz + "/bomba.xml", bomba);
    GravarArquivo(raiz + "/entidade-externa.xml",
                  "<?xml version=\"1.0\"?><!DOCTYPE nota [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>"
                  "<nota>&xxe;</nota>");

    // Not regular files, or links that lead nowhere: each is a failure of its own.
    ASSERT_EQ(::mkfifo((raiz + "/fila.xml").c_str(), 0644), 0);
    ASSERT_EQ(::mknod((raiz + "/dispositivo.xml").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    fs::create_symlink("/dev/null", raiz + "/nulo.xml");
    fs::create_symlink("nao-existe", raiz + "/quebrado.xml");
    fs::create_symlink("laco.xml", raiz + "/laco.xml");

    // Loops and entries that are not candidates.
    fs::create_directories(raiz + "/sub");
    fs::create_symlink("..", raiz + "/sub/volta");
    fs::create_symlink(".", raiz + "/ciclo");
    GravarArquivo(raiz + "/.oculto.xml", XmlNota("90"));
    GravarArquivo(raiz + "/NOTA.XML", XmlNota("91"));
    GravarArquivo(raiz + "/leiame.txt", "x");

    const auto t0 = Relogio::now();
    auto r = agente.UmaVez(120000);
    const auto ms = MsDesde(t0);
    ASSERT_EQ(r.codigo, 1) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("6 Novos enviados, 0 já enviados antes - 5 inválidos, 5 com falhas"), std::string::npos)
        << r.saida;
    // A 2 GB file read into memory, or an expanded entity, would show here.
    EXPECT_LT(r.picoKb, 150 * 1024 * ESCALA_MEMORIA_TESTE) << "peak memory of the agent, KiB";
    std::printf("[ medida ] arvore hostil: %lld ms, pico %ld KiB\n", ms, r.picoKb);

    // What the portal got: the six documents, with their names as a form parser reads them.
    auto recebidos = Arquivos(portal);
    EXPECT_EQ(recebidos.size(), 6u);
    std::set<std::string> nomes, conteudos;
    for (auto& q : recebidos) {
        nomes.insert(q.Parte(CAMPO_FORM_ARQUIVO)->nomeArquivo);
        conteudos.insert(Sha1Texto(q.Parte(CAMPO_FORM_ARQUIVO)->conteudo));
        EXPECT_EQ(q.Parte(CAMPO_FORM_ARQUIVO)->conteudo.find("root:"), std::string::npos) << "no entity was resolved";
        EXPECT_TRUE(q.multipartValido);
    }
    std::set<std::string> nomesEsperados, conteudosEsperados;
    for (auto& [caminho, conteudo] : validos) {
        std::string n = TextoLocalParaUtf8(NomeArquivoUpload(caminho));
        std::string e;
        for (char c : n) e += c == '\r' ? std::string("%0D") : c == '\n' ? std::string("%0A") : std::string(1, c);
        nomesEsperados.insert(e);
        conteudosEsperados.insert(Sha1Texto(conteudo));
    }
    EXPECT_EQ(nomes, nomesEsperados);
    EXPECT_EQ(conteudos, conteudosEsperados);

    // The store remembers exactly those six.
    std::set<std::pair<std::string, std::string>> esperado;
    for (auto& [caminho, conteudo] : validos) esperado.insert({"api/docs/nfenfce/upload", Sha1Texto(conteudo)});
    EXPECT_EQ(LinhasArquivos(amb.dir + "/local.db"), esperado);

    // The next cycle sends nothing again and counts the same pending entries.
    auto r2 = agente.UmaVez(120000);
    EXPECT_EQ(r2.codigo, 1);
    EXPECT_NE(r2.saida.find("0 Novos enviados, 6 já enviados antes - 5 inválidos, 5 com falhas"), std::string::npos)
        << r2.saida;
    EXPECT_EQ(Arquivos(portal).size(), 6u);
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE, SENHA_LOCAL}, {{"saida", r.saida + r2.saida}, {"erros", r.erros + r2.erros}}));
}

#endif

// ------------------------------------------------------------------ settings files

TEST(EntradaRuim, DamagedSettingsFileDoesNotBringTheAgentDown) {
    struct Caso {
        const char* nome;
        std::function<void(const std::string& ini)> prepara;
    };
    std::string lixo;
    for (int i = 0; i < 65536; ++i) lixo += char((i * 7919 + 13) & 0xFF);
    const Caso casos[] = {
        {"lixo binario", [&](const std::string& ini) { GravarArquivo(ini, lixo); }},
        {"UTF-16 sem BOM",
         [](const std::string& ini) {
             GravarArquivo(ini, Utf8ParaUtf16Le("[WEBSERVICE]\r\nUrl=http://127.0.0.1:1/\r\nKey=k\r\n"));
         }},
        {"10 MB numa linha", [](const std::string& ini) { GravarArquivo(ini, std::string(10 << 20, 'A')); }},
        {"valor de 10 MB",
         [](const std::string& ini) { GravarArquivo(ini, "[WEBSERVICE]\r\nUrl=" + std::string(10 << 20, 'h') + "\r\n"); }},
        {"pasta no lugar do arquivo", [](const std::string& ini) { fs::create_directories(ini); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        TAgenteTeste agente(amb);
        c.prepara(amb.ini);
        auto r = agente.UmaVez(60000);
        EXPECT_EQ(r.codigo, 2) << "the URL gate stops the cycle\n" << r.saida << r.erros;
        EXPECT_NE(r.saida.find("Aviso: URL do webservice nao configurada - envios suspensos."), std::string::npos)
            << r.saida << r.erros;
        EXPECT_NE(amb.LogDoDia().find("URL do webservice nao configurada ou incompleta"), std::string::npos);
#ifndef _WIN32  // memory under Wine measures Wine
        EXPECT_LT(r.picoKb, 200 * 1024 * ESCALA_MEMORIA_TESTE);
#endif

        // The window's load and save on the same file: no crash; the save either writes
        // what it was given or refuses naming the file.
        TCamposConfiguracao campos;
        EXPECT_NO_THROW(CarregaConfiguracao(amb.ini, campos));
        campos.url = "https://portal.exemplo.com.br/";
        campos.chave = CHAVE;
        try {
            GravaConfiguracao(amb.ini, campos);
            TCamposConfiguracao relido;
            CarregaConfiguracao(amb.ini, relido);
            EXPECT_EQ(relido.url, "https://portal.exemplo.com.br/");
            EXPECT_EQ(relido.chave, CHAVE);
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find(amb.ini), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(CHAVE), std::string::npos);
        }
        EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE}, {{"saida", r.saida}, {"erros", r.erros}}));
    }
}

TEST(EntradaRuim, GiantLineBeforeTheSectionsDoesNotStopTheCycle) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TPortalTeste portal;
    GravarArquivo(amb.ini, std::string(10 << 20, 'A') + "\r\n");
    ConfiguraAgente(amb, portal.Url());
    GravarArquivo(amb.dir + "/xml/a/1.xml", XmlNota("1"));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    // Every reader of the settings file goes through the 10 MB line.
    auto r = agente.UmaVez(60000 * ESCALA_TEMPO_TESTE);
    EXPECT_EQ(r.codigo, 0) << r.saida << r.erros;
    EXPECT_EQ(Arquivos(portal).size(), 1u);
}

// ------------------------------------------------------------------ portal answers

// Answers nested 100,000 deep, with a million members or larger than an answer may be: the
// agent neither falls nor stalls, the cycle ends with its summary, and the file counts as a
// failed upload, logged once and not recorded, to be tried again by the next cycle.
TEST(EntradaRuimProcesso, OversizedAnswersAreUploadFailuresWithoutBringingTheAgentDown) {
    struct Caso {
        const char* nome;
        std::string corpo;
        // The upload's log message is motivo + " em " + the file + resto: the whole message, or
        // only its beginning for a transport failure, whose text is libcurl's.
        const char* motivo;
        std::string resto;
        bool inteira;
    };
    auto semMsg = [](const std::string& corpo) { return corpo.substr(0, 300); };
    const std::string listas = ListasAninhadas(100000);
    const std::string objetos = ObjetosAninhados(100000);
    const Caso casos[] = {
        {"100.000 listas aninhadas", listas, "RESPOSTA SEM msg", " -> " + semMsg(listas), true},
        {"100.000 objetos aninhados", objetos, "RESPOSTA SEM msg", " -> " + semMsg(objetos), true},
        {"objeto de 1.000.000 de membros", ObjetoDeMembros(1000000), "Falha HTTP", ": ", false},
        {"aceite de 2 MiB", AceiteDeTamanho(2u << 20), "Falha HTTP", ": ", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmbienteTeste amb;
        TAgenteTeste agente(amb);
        TPortalTeste portal;
        // The key check is answered as usual; the file's upload gets the answer.
        portal.ResponderCom([&c](const TRequisicaoTeste& q) {
            return q.Parte(CAMPO_FORM_ARQUIVO) ? TRespostaTeste::Com(200, c.corpo) : TRespostaTeste{};
        });
        ConfiguraAgente(amb, portal.Url());
        const std::string arquivo = amb.dir + "/xml/a/1.xml";
        GravarArquivo(arquivo, XmlNota("1"));
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");

        auto r = agente.UmaVez(90000);
        EXPECT_EQ(r.codigo, 1) << "ends with pending files, on its own\n" << r.saida.substr(0, 2000) << r.erros;
        EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 1 com falhas"), std::string::npos)
            << r.saida.substr(0, 2000);
        const std::string log = amb.LogDoDia();
        EXPECT_NE(log.find("VARREDURA CONCLUIDA COM PENDENCIAS: 0 enviado(s), 0 ja enviado(s) antes, 0 invalido(s), "
                           "1 com falha."),
                  std::string::npos)
            << log.substr(0, 2000);
        const std::string linha = c.motivo + (" em " + arquivo) + c.resto;
        EXPECT_NE(log.find("-ERRO-Class: UploadXML-mensagem: " + linha + (c.inteira ? "\r\n" : "")), std::string::npos)
            << log.substr(0, 2000);
        EXPECT_EQ(Contar(log, "-ERRO-Class: UploadXML-mensagem: "), 1);
        EXPECT_EQ(Arquivos(portal).size(), 1u);
        EXPECT_TRUE(LinhasArquivos(amb.dir + "/local.db").empty());
        EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE, SENHA_LOCAL}, {{"saida", r.saida}, {"erros", r.erros}}));
    }
}

// A raw HTTP peer and the agent's peak memory: Linux.
#ifndef _WIN32

namespace {

struct Respostas : ::testing::Test {
    TAmbienteTeste amb;
    std::string arquivo;
    void SetUp() override {
        DefinirEscalaTimeoutsParaTestes(100);  // answers: key check 300 ms, uploads 1200 ms
        arquivo = amb.dir + "/nota.xml";
        GravarArquivo(arquivo, XmlNota("1"));
    }
    void TearDown() override { DefinirEscalaTimeoutsParaTestes(1); }
};

// Writes `corpo` one byte a second until the peer goes or the test ends.
void UmBytePorSegundo(int fd, const std::string& corpo, const std::atomic<bool>& parar) {
    for (char c : corpo) {
        if (!TServidorBruto::Escrever(fd, std::string(1, c))) return;
        for (int i = 0; i < 10 && !parar; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (parar) return;
    }
}

}  // namespace

TEST_F(Respostas, AnswersNoPortalShouldGiveEndPromptlyInFailure) {
    struct Caso {
        const char* nome;
        TServidorBruto::TComportamento comportamento;
        int chave;     // ConferirChave result
        bool xml;      // UploadXML result
        bool json;     // UploadJSON result
        const char* log;  // a text the log must hold afterwards ("" = none asked)
    };
    const std::string cab200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const Caso casos[] = {
        {"1 GB de corpo",
         [&](int fd, const std::string& p, const std::atomic<bool>& parar) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             if (!TServidorBruto::Escrever(fd, cab200 + "Content-Length: 1073741824\r\n\r\n")) return;
             std::string mega(1 << 20, ' ');
             for (int i = 0; i < 1024 && !parar; ++i)
                 if (!TServidorBruto::Escrever(fd, mega)) return;
         },
         2, false, false, "Falha HTTP"},
        {"cabecalho sem fim",
         [&](int fd, const std::string& p, const std::atomic<bool>& parar) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             if (!TServidorBruto::Escrever(fd, cab200 + "X-Sem-Fim: ")) return;
             std::string mega(1 << 20, 'a');
             for (int i = 0; i < 1024 && !parar; ++i)
                 if (!TServidorBruto::Escrever(fd, mega)) return;
         },
         2, false, false, "Falha HTTP"},
        {"cabecalho a um byte por segundo",
         [&](int fd, const std::string& p, const std::atomic<bool>& parar) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             UmBytePorSegundo(fd, cab200 + "Content-Length: 13\r\n\r\n{\"msg\":\"100\"}", parar);
         },
         2, false, false, "Operation timed out"},
        {"corpo a um byte por segundo",
         [&](int fd, const std::string& p, const std::atomic<bool>& parar) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             const std::string corpo = "{\"msg\":\"100\"" + std::string(60, ' ') + "}";
             if (!TServidorBruto::Escrever(fd, cab200 + "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n"))
                 return;
             UmBytePorSegundo(fd, corpo, parar);
         },
         2, false, false, "Operation timed out"},
        {"corpo cortado no meio",
         [&](int fd, const std::string& p, const std::atomic<bool>&) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             TServidorBruto::Escrever(fd, cab200 + "Content-Length: 100\r\n\r\n{\"msg\":\"1");
         },
         2, false, false, "Falha HTTP"},
        {"cabecalho cortado",
         [&](int fd, const std::string& p, const std::atomic<bool>&) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             TServidorBruto::Escrever(fd, "HTTP/1.1 2");
         },
         2, false, false, "Falha HTTP"},
        {"conexao fechada durante o envio",
         [&](int, const std::string&, const std::atomic<bool>&) {}, 2, false, false, "Falha HTTP"},
        {"recusa fora de UTF-8",
         [&](int fd, const std::string& p, const std::atomic<bool>&) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             std::string corpo = "{\"msg\":\"n\xE3o aceito \xFF\"}";
             TServidorBruto::Escrever(fd, cab200 + "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
         },
         0, false, false, "RECUSADO em"},
        {"aceite com bytes fora de UTF-8",
         [&](int fd, const std::string& p, const std::atomic<bool>&) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             std::string corpo = "{\"obs\":\"\xE7\xE3\xFF\xFE\",\"msg\":\"100\"}";
             TServidorBruto::Escrever(fd, cab200 + "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
         },
         0, true, true, ""},
        {"403 fora de UTF-8",
         [&](int fd, const std::string& p, const std::atomic<bool>&) {
             TServidorBruto::LerCorpo(fd, p, 2000);
             std::string corpo = "{\"msg\":\"chave inv\xE1lida \xC3\"}";
             TServidorBruto::Escrever(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: " + std::to_string(corpo.size()) +
                                              "\r\n\r\n" + corpo);
         },
         1, false, false, "RECUSADO em"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TServidorBruto srv(c.comportamento);
        const auto t0 = Relogio::now();
        TResultadoChave k = ConferirChave(srv.Url(), CHAVE);
        bool x = UploadXML(srv.Url() + RotasUpload[0], CHAVE, arquivo);
        bool j = UploadJSON(srv.Url() + ROTA_STATUS_ERP, std::string("{\"key\":\"") + CHAVE + "\",\"rows\":[]}");
        const auto ms = MsDesde(t0);
        EXPECT_EQ(k.resultado, c.chave) << k.mensagem;
        EXPECT_EQ(x, c.xml);
        EXPECT_EQ(j, c.json);
        EXPECT_TRUE(Utf8Valido(k.mensagem)) << k.mensagem;
        // Three calls, each bounded by its (scaled) timeouts: a few seconds at most.
        EXPECT_LT(ms, 8000) << "the calls must end on their own";
        const std::string log = amb.LogDoDia();
        if (*c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        EXPECT_TRUE(Utf8Valido(log)) << "the log stays UTF-8 whatever the portal sent";
        EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE}, {{"mensagem", k.mensagem}}));
        srv.Parar();
        std::error_code ec;
        fs::remove_all(amb.dir + "/LOG", ec);
    }
}

TEST_F(Respostas, UploadCutByThePortalMidFileFailsWithoutHanging) {
    // A 4 MB document: the portal reads a little of it and drops the connection.
    std::string grande = "<?xml version=\"1.0\"?><nfeProc>";
    while (grande.size() < (4u << 20)) grande += "<det><prod>item</prod></det>";
    grande += "</nfeProc>";
    GravarArquivo(arquivo, grande);
    TServidorBruto srv([](int fd, const std::string&, const std::atomic<bool>&) {
        char buf[1000];
        (void)!::recv(fd, buf, sizeof buf, 0);
        linger l{1, 0};  // reset, as a dying process's socket does
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    });
    const auto t0 = Relogio::now();
    EXPECT_FALSE(UploadXML(srv.Url() + RotasUpload[0], CHAVE, arquivo));
    EXPECT_LT(MsDesde(t0), 5000);
    EXPECT_NE(amb.LogDoDia().find("Falha HTTP em " + arquivo), std::string::npos) << amb.LogDoDia();
}

TEST(EntradaRuimProcesso, PortalSendingAGigabyteDoesNotMakeTheAgentGrow) {
    TAmbienteTeste amb;
    TAgenteTeste agente(amb);
    TServidorBruto srv([](int fd, const std::string& p, const std::atomic<bool>& parar) {
        TServidorBruto::LerCorpo(fd, p, 5000);
        if (!TServidorBruto::Escrever(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n")) return;
        std::string mega(1 << 20, '{');
        for (int i = 0; i < 1024 && !parar; ++i)
            if (!TServidorBruto::Escrever(fd, mega)) return;
    });
    ConfiguraAgente(amb, srv.Url());
    for (int i = 0; i < 3; ++i) GravarArquivo(amb.dir + "/xml/a/" + std::to_string(i) + ".xml", XmlNota(std::to_string(i)));
    amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
    auto r = agente.UmaVez(90000);
    EXPECT_EQ(r.codigo, 1) << r.saida << r.erros;
    EXPECT_NE(r.saida.find("0 Novos enviados, 0 já enviados antes - 0 inválidos, 3 com falhas"), std::string::npos)
        << r.saida;
    EXPECT_LT(r.picoKb, 120 * 1024 * ESCALA_MEMORIA_TESTE) << "answers are capped, not kept whole";
    std::printf("[ medida ] resposta de 1 GB: pico %ld KiB, %d conexoes\n", r.picoKb, srv.Conexoes());
    EXPECT_TRUE(LinhasArquivos(amb.dir + "/local.db").empty());
    EXPECT_TRUE(SemSegredos(amb.dir, {CHAVE, SENHA_LOCAL}, {{"saida", r.saida}, {"erros", r.erros}}));
}
#endif
