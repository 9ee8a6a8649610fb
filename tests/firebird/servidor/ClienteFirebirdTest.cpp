// Our Firebird client against the real test servers (scripts/fbserver starts three 3.0 ones: Srp
// with encryption when wanted, Srp256 with encryption required, and every plugin with none;
// and six 4.0 ones, for the cases' 4.0 run).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "firebird/Consulta.h"
#include "platform/Sistema.h"
#include "store/Connection.h"
#include "support/ErpTeste.h"

namespace {

// A server of the test set: its port and data folder, from the variables scripts/fbserver
// exports (the main one's through ServidorFbTeste).
struct TServidorCaso {
    std::string porta, dir;
};

TServidorCaso Principal() {
    auto s = ServidorFbTeste();
    return {s.porta, s.dir};
}
// Another server of the run's series, by the name scripts/fbserver gives its variables
// (VENDRILL_FB_PORTA_<nome>, or VENDRILL_FB4_PORTA_<nome> in a 4.0 run); "" is the main one.
TServidorCaso Servidor(const std::string& nome) {
    if (nome.empty()) return Principal();
    return {VariavelServidorFb("PORTA_" + nome), VariavelServidorFb("DIR_" + nome)};
}

TDestinoFb Destino(const TServidorCaso& s, const std::string& banco, const std::string& usuario,
                   const std::string& conjunto = "") {
    if (s.porta.empty()) throw std::runtime_error("servidor de teste sem porta: inicie-o com scripts/fbserver start");
    TServidorFbTeste base = ServidorFbTeste();
    base.porta = s.porta;
    TDestinoFb d = DestinoFbTeste(base, banco, conjunto);
    d.usuario = usuario;
    return d;
}

// A database of the test's own on server `s`, made as SYSDBA, readable by every user.
class TBancoCaso {
public:
    TBancoCaso(const TServidorCaso& s, const std::string& nome, const std::string& conjunto = "WIN1252",
               int dialeto = 3)
        : servidor(s), caminho(s.dir + "/" + nome + "-" + std::to_string(IdDoProcesso()) + ".fdb"), dialeto_(dialeto) {
        TCriacaoFb criacao;
        criacao.conjuntoPadrao = conjunto;
        criacao.dialeto = dialeto;
        dono_ = std::make_unique<TConexaoFb>(Destino(s, caminho, "SYSDBA", "UTF8"), criacao);
    }
    ~TBancoCaso() {
        try {
            dono_->ApagaBanco();
        } catch (...) {
        }
    }
    void Executa(const std::string& sql) {
        TConsultaFb c(*dono_, sql, {}, true, dialeto_);
        c.Termina();
    }
    TServidorCaso servidor;
    std::string caminho;

private:
    int dialeto_;
    std::unique_ptr<TConexaoFb> dono_;
};

// Every row of `sql` through the store's driver, each value as the syncs read it.
std::vector<std::vector<std::string>> LeComODriver(const TServidorCaso& s, const std::string& caminho,
                                                   const std::string& sql, const std::string& usuario = "SYSDBA") {
    auto d = CriaDriverFirebird({"DriverID=FB", "Server=127.0.0.1", "Port=" + s.porta, "Database=" + caminho,
                                 "User_Name=" + usuario, "Password=" + ServidorFbTeste().senha},
                                TAcessoFirebird::SomenteLeitura);
    auto c = d->Abrir(sql, {});
    std::vector<std::vector<std::string>> r;
    std::vector<TValorCampo> l;
    while (c->Proxima(l)) {
        std::vector<std::string> linha;
        for (auto& v : l) linha.push_back(TCampo(&v).IsNull() ? "<null>" : TCampo(&v).AsString());
        r.push_back(std::move(linha));
    }
    return r;
}

struct TCasoConfiguracao {
    int serie;  // the Firebird series whose run has the case
    const char* nome;
    const char* servidor;  // as Servidor() names it
    const char* usuario;
    std::vector<int> protocolos;
    int versao;
    const char* plugin;
    bool cifrada;
    int64_t codigoSenhaErrada;  // a Firebird 3 server words it otherwise for an old protocol
    const char* cifra;          // the encryption plugin in use ("" for none), as the 4.0 server says too
};

// What the client offers by default: 10 to 17 (from 16 on a 4.0 server sends ChaCha's IV).
const std::vector<int> TODOS = TDestinoFb().protocolos;
const std::vector<int> DO_25{10, 11, 12};

// Each way a server may want to be spoken to: the plugin and the encryption it asks for, and a
// Firebird 2.5 server's protocol (taken by offering only its versions to a server that also
// speaks the legacy authentication). The 4.0 rows: 4.0's own defaults (whose own client takes
// ChaCha64), each encryption plugin alone, Srp alone, the legacy authentication.
TEST(ClienteFirebird, EachServerSetupAuthenticatesAndReadsTheSameValues) {
    const std::vector<TCasoConfiguracao> todos{
        {3, "Srp256, criptografia exigida", "EXIGIDA", "USUARIO_SRP", TODOS, 15, "Srp256", true, 335544472, "Arc4"},
        {3, "Srp, criptografia habilitada", "", "USUARIO_SRP", TODOS, 15, "Srp", true, 335544472, "Arc4"},
        {3, "Legacy_Auth, sem criptografia", "SEM_CRIPTO", "USUARIO_LEGADO", TODOS, 15, "Legacy_Auth", false,
         335544472, ""},
        {3, "Srp256, sem criptografia", "SEM_CRIPTO", "USUARIO_SRP", TODOS, 15, "Srp256", false, 335544472, ""},
        {3, "protocolo do Firebird 2.5", "SEM_CRIPTO", "USUARIO_LEGADO", DO_25, 12, "", false, 335545106, ""},
        {3, "protocolo 10, cada resposta na hora", "SEM_CRIPTO", "USUARIO_LEGADO", {10}, 10, "", false, 335545106,
         ""},
        {4, "4.0 padrão", "", "USUARIO_SRP", TODOS, 17, "Srp256", true, 335544472, "ChaCha64"},
        {4, "4.0 só ChaCha64", "CHACHA64", "USUARIO_SRP", TODOS, 17, "Srp256", true, 335544472, "ChaCha64"},
        {4, "4.0 só ChaCha", "CHACHA", "USUARIO_SRP", TODOS, 17, "Srp256", true, 335544472, "ChaCha"},
        {4, "4.0 só Arc4", "ARC4", "USUARIO_SRP", TODOS, 17, "Srp256", true, 335544472, "Arc4"},
        {4, "4.0 só Srp", "SRP", "USUARIO_SRP", TODOS, 17, "Srp", true, 335544472, "ChaCha64"},
        {4, "4.0 Legacy_Auth", "LEGADO", "USUARIO_LEGADO", TODOS, 17, "Legacy_Auth", false, 335544472, ""},
        {4, "4.0, protocolo do Firebird 2.5", "LEGADO", "USUARIO_LEGADO", DO_25, 12, "", false, 335544472, ""},
        {4, "4.0, protocolo 15 (o do 3.0): Arc4", "", "USUARIO_SRP", {10, 11, 12, 13, 14, 15}, 15, "Srp256", true,
         335544472, "Arc4"},
    };
    std::vector<TCasoConfiguracao> casos;
    for (const auto& c : todos)
        if (c.serie == SerieServidorFb()) casos.push_back(c);
    ASSERT_FALSE(casos.empty());
    const std::string senha = ServidorFbTeste().senha;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // A row that fails to connect is one failure: the other rows still run.
        try {
            [&] {
                const TServidorCaso servidor = Servidor(caso.servidor);
                TBancoCaso banco(servidor, "config");
                banco.Executa("create table T (ID integer, NOME varchar(20), OBS blob sub_type text)");
                banco.Executa("insert into T values (1, 'Açaí & Cia', 'Observação longa')");
                banco.Executa("insert into T values (2, null, null)");
                banco.Executa("grant select on T to public");

                TDestinoFb d = Destino(servidor, banco.caminho, caso.usuario);
                d.protocolos = caso.protocolos;
                TConexaoFb c(d);
                EXPECT_EQ(c.Versao(), caso.versao);
                EXPECT_EQ(c.PluginAutenticacao(), caso.plugin);
                EXPECT_EQ(c.Cifrada(), caso.cifrada);
                EXPECT_EQ(c.PluginCifra(), caso.cifra);
                if (caso.serie == 4) {
                    // The server's own word on the wire, which 3.0 does not give.
                    TConsultaFb w(c, "select rdb$get_context('SYSTEM', 'WIRE_CRYPT_PLUGIN') from rdb$database", {}, false);
                    TLinhaFb l;
                    ASSERT_TRUE(w.Proxima(l));
                    EXPECT_EQ(l[0].nulo ? std::string() : l[0].texto, caso.cifra);
                    w.Termina();
                }
                TConsultaFb q(c, "select ID, NOME, OBS from T order by ID", {}, false);
                TLinhaFb l;
                ASSERT_TRUE(q.Proxima(l));
                EXPECT_EQ(l[0].inteiro, 1);
                EXPECT_EQ(l[1].texto, "A\xE7\x61\xED & Cia");  // WIN1252 bytes, as stored
                EXPECT_EQ(q.Blob(2, l[2].inteiro), "Observa\xE7\xE3o longa");
                ASSERT_TRUE(q.Proxima(l));
                EXPECT_TRUE(l[1].nulo);
                EXPECT_TRUE(l[2].nulo);
                EXPECT_FALSE(q.Proxima(l));
                q.Termina();

                // The wrong password is refused with the server's code, and never shown.
                d.senha = "senha-errada-Q7";
                try {
                    TConexaoFb errada(d);
                    ADD_FAILURE() << "esperava login recusado";
                } catch (const EErroFirebird& e) {
                    EXPECT_EQ(e.Codigo(), caso.codigoSenhaErrada) << e.what();
                    EXPECT_EQ(std::string(e.what()).find("senha-errada-Q7"), std::string::npos) << e.what();
                    EXPECT_EQ(std::string(e.what()).find(senha), std::string::npos) << e.what();
                }
            }();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// The secure form ([BANCO_ERP] CONEXAO_SEGURA=1) against real servers: SRP with wire
// encryption attaches wherever the server can give it; a server that does not encrypt (for
// any user, one that only Legacy_Auth knows included: it is never offered) and a Firebird 2.5
// protocol are refused with a message that names the setting.
TEST(ClienteFirebird, TheSecureFormTakesOnlySrpWithEncryption) {
    struct TCaso {
        int serie;
        const char* nome;
        const char* servidor;  // as Servidor() names it
        const char* usuario;
        std::vector<int> protocolos;
        const char* trecho;  // nullptr: attached, encrypted
    };
    const std::vector<TCaso> todos{
        {3, "Srp256, criptografia exigida", "EXIGIDA", "USUARIO_SRP", TODOS, nullptr},
        {3, "Srp, criptografia habilitada", "", "USUARIO_SRP", TODOS, nullptr},
        {3, "sem criptografia", "SEM_CRIPTO", "USUARIO_SRP", TODOS, "não cifra a conexão"},
        {3, "usuário só do Legacy_Auth", "SEM_CRIPTO", "USUARIO_LEGADO", TODOS, "CONEXAO_SEGURA=1"},
        {3, "protocolo do Firebird 2.5", "SEM_CRIPTO", "USUARIO_LEGADO", DO_25, "nenhuma versão do protocolo com SRP"},
        {4, "4.0 padrão", "", "USUARIO_SRP", TODOS, nullptr},
        {4, "4.0 só ChaCha", "CHACHA", "USUARIO_SRP", TODOS, nullptr},
        {4, "4.0, protocolo do Firebird 2.5", "LEGADO", "USUARIO_LEGADO", DO_25, "nenhuma versão do protocolo com SRP"},
    };
    std::vector<TCaso> casos;
    for (const auto& c : todos)
        if (c.serie == SerieServidorFb()) casos.push_back(c);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const TServidorCaso servidor = Servidor(caso.servidor);
        TBancoCaso banco(servidor, "segura");
        banco.Executa("create table T (ID integer)");
        banco.Executa("insert into T values (7)");
        banco.Executa("grant select on T to public");
        TDestinoFb d = Destino(servidor, banco.caminho, caso.usuario);
        d.protocolos = caso.protocolos;
        d.exigeSrpCifrada = true;
        try {
            TConexaoFb c(d);
            EXPECT_EQ(caso.trecho, nullptr) << "conectou";
            EXPECT_TRUE(c.Cifrada());
            EXPECT_GE(c.Versao(), 13);
            TConsultaFb q(c, "select ID from T", {}, false);
            TLinhaFb l;
            ASSERT_TRUE(q.Proxima(l));
            EXPECT_EQ(l[0].inteiro, 7);
            q.Termina();
        } catch (const EErro& e) {
            ASSERT_NE(caso.trecho, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
        }
    }
}

// Text arrives as the database stores it and is decoded by the agent's code-page rule; the
// types a dialect 1 database keeps (DOUBLE for NUMERIC, TIMESTAMP for DATE) come as they are.
TEST(ClienteFirebird, DialectsAndCharacterSets) {
    struct TCaso {
        const char* conjunto;
        int dialeto;
        std::vector<std::string> esperado;  // NOME, VALOR, DIA
    };
    const std::vector<TCaso> casos{
        {"NONE", 3, {"ação ÇÃO", "12.50", "2024-03-09"}},
        {"WIN1252", 3, {"ação ÇÃO", "12.50", "2024-03-09"}},
        {"UTF8", 3, {"ação ÇÃO", "12.50", "2024-03-09"}},
        {"ISO8859_1", 3, {"ação ÇÃO", "12.50", "2024-03-09"}},
        {"WIN1252", 1, {"ação ÇÃO", "12.5", "2024-03-09 00:00:00"}},
        {"UTF8", 1, {"ação ÇÃO", "12.5", "2024-03-09 00:00:00"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(std::string(caso.conjunto) + " dialeto " + std::to_string(caso.dialeto));
        TBancoCaso banco(Principal(), "conjunto", caso.conjunto, caso.dialeto);
        banco.Executa("create table T (NOME varchar(20), VALOR numeric(15,2), DIA date)");
        banco.Executa("insert into T values ('ação ÇÃO', 12.50, '2024-03-09')");
        const auto linhas = LeComODriver(banco.servidor, banco.caminho, "select NOME, VALOR, DIA from T");
        ASSERT_EQ(linhas.size(), 1u);
        EXPECT_EQ(linhas[0], caso.esperado);
    }
}

// Every type at its limits, and NULLs, as the syncs read them.
TEST(ClienteFirebird, EachTypeAtItsLimits) {
    TBancoCaso banco(Principal(), "limites");
    banco.Executa(
        "create table T (N integer, S smallint, I integer, B bigint, D1 numeric(4,2), D2 numeric(9,3), "
        "D3 numeric(18,4), F float, P double precision, DT date, HR time, TS timestamp, C char(5), "
        "V varchar(8000), L boolean, X blob sub_type text)");
    banco.Executa(
        "insert into T values (1, -32768, -2147483648, -9223372036854775808, -99.99, -999999.999, "
        "-99999999999999.9999, -1.5, -1.5e300, '0001-01-01', '00:00:00', "
        "'0001-01-01 00:00:00', 'a', '', false, '')");
    banco.Executa(
        "insert into T values (2, 32767, 2147483647, 9223372036854775807, 99.99, 999999.999, "
        "99999999999999.9999, 3.25, 2.5e-300, '9999-12-31', '23:59:59.9999', "
        "'9999-12-31 23:59:59.9999', 'abcde', lpad('', 8000, 'z'), true, 'fim')");
    banco.Executa("insert into T (N) values (3)");
    const auto l = LeComODriver(banco.servidor, banco.caminho, "select * from T order by N");
    ASSERT_EQ(l.size(), 3u);
    const std::vector<std::string> minimos{"1", "-32768", "-2147483648", "-9223372036854775808", "-99.99",
                                           "-999999.999", "-99999999999999.9999", "-1.5",
                                           "-1.5e+300", "0001-01-01", "00:00:00",
                                           "0001-01-01 00:00:00", "a    ", "", "0", ""};
    const std::vector<std::string> maximos{"2", "32767", "2147483647", "9223372036854775807", "99.99",
                                           "999999.999", "99999999999999.9999", "3.25",
                                           "2.5e-300", "9999-12-31", "23:59:59",
                                           "9999-12-31 23:59:59", "abcde", std::string(8000, 'z'), "1", "fim"};
    EXPECT_EQ(l[0], minimos);
    EXPECT_EQ(l[1], maximos);
    EXPECT_EQ(l[2][0], "3");
    for (size_t i = 1; i < l[2].size(); ++i) EXPECT_EQ(l[2][i], "<null>") << i;
}

// Many rows come in few large fetches; BLOBs of many rows come in waves and each one whole,
// one of them larger than a segment read.
TEST(ClienteFirebird, AHundredThousandRowsAndWholeBlobs) {
    TBancoCaso banco(Principal(), "volume");
    banco.Executa("create table T (ID integer, X blob sub_type text)");
    banco.Executa(
        "execute block as declare i integer = 0; begin while (i < 100000) do begin "
        "insert into T values (:i, case when mod(:i, 97) = 0 then 'blob ' || :i else null end); "
        "i = i + 1; end end");
    // Built in pieces: a text expression may not be that long.
    banco.Executa(
        "execute block as declare b blob sub_type text = ''; declare i integer = 0; begin "
        "while (i < 12) do begin b = b || lpad('', 8000, substring('abc' from i / 4 + 1 for 1)); i = i + 1; end "
        "insert into T values (-1, :b); end");

    TConexaoFb c(Destino(Principal(), banco.caminho, "SYSDBA"));
    TConsultaFb q(c, "select ID, X from T order by ID", {}, false);
    TLinhaFb l;
    long linhas = 0, blobs = 0;
    long long soma = 0;
    while (q.Proxima(l)) {
        ++linhas;
        soma += l[0].inteiro;
        if (l[0].inteiro == -1) {
            const std::string grande = q.Blob(1, l[1].inteiro);
            ASSERT_EQ(grande.size(), 96000u);
            EXPECT_EQ(grande, std::string(32000, 'a') + std::string(32000, 'b') + std::string(32000, 'c'));
        } else if (!l[1].nulo) {
            ++blobs;
            ASSERT_EQ(q.Blob(1, l[1].inteiro), "blob " + std::to_string(l[0].inteiro));
        } else {
            EXPECT_NE(l[0].inteiro % 97, 0);
        }
    }
    q.Termina();
    EXPECT_EQ(linhas, 100001);
    EXPECT_EQ(blobs, (100000 + 96) / 97);
    EXPECT_EQ(soma, 100000LL * 99999 / 2 - 1);
}

// What cannot be reached says what and where, with the server's code when the server spoke.
TEST(ClienteFirebird, ConnectionFailuresSayWhatHappened) {
    const TServidorCaso s = Principal();
    struct TCaso {
        const char* nome;
        TDestinoFb destino;
        const char* trecho;
        int64_t codigo;
    };
    TDestinoFb semBanco = Destino(s, s.dir + "/nao-existe.fdb", "SYSDBA");
    TDestinoFb portaFechada = Destino(s, s.dir + "/x.fdb", "SYSDBA");
    portaFechada.porta = 1;
    TDestinoFb hostDesconhecido = Destino(s, "/x.fdb", "SYSDBA");
    hostDesconhecido.host = "servidor-que-nao-existe.invalid";
    const std::vector<TCaso> casos{
        {"banco inexistente", semBanco, "nao-existe.fdb", 335544344},
        {"porta sem servidor", portaFechada, "conexão recusada", 0},
        {"host desconhecido", hostDesconhecido, "host desconhecido", 0},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        try {
            TConexaoFb c(caso.destino);
            ADD_FAILURE() << "esperava falha";
        } catch (const EErroFirebird& e) {
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
            EXPECT_EQ(e.Codigo(), caso.codigo) << e.what();
            EXPECT_EQ(std::string(e.what()).find(caso.destino.senha), std::string::npos) << e.what();
        }
    }
}

}  // namespace

#ifndef _WIN32
#include "support/Falhas.h"

namespace {

// A server that dies, or stops answering, while rows are being fetched: the read ends with an
// error that says so (the dead one at once, the silent one after the answer timeout), and the
// rows already given stay good.
TEST(ClienteFirebirdFalhas, ServerThatDiesOrFallsSilentMidRead) {
    struct TCaso {
        const char* nome;
        void (TFbPrivado::*falha)();
        const char* trecho;
    };
    const std::vector<TCaso> casos{
        {"morto", &TFbPrivado::Matar, "conexão"},
        {"mudo", &TFbPrivado::Suspender, "não respondeu"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        TFbPrivado fb;
        TServidorCaso s{fb.porta, fb.dir};
        TBancoCaso banco(s, "queda");
        banco.Executa("create table T (ID integer, NOME varchar(100))");
        banco.Executa(
            "execute block as declare i integer = 0; begin while (i < 200000) do begin "
            "insert into T values (:i, lpad('', 100, 'x')); i = i + 1; end end");
        TDestinoFb d = Destino(s, banco.caminho, "SYSDBA");
        d.esperaRespostaMs = 2000;  // the agent waits 60 s; the test need not
        TConexaoFb c(d);
        TConsultaFb q(c, "select ID, NOME from T", {}, false);
        TLinhaFb l;
        long lidas = 0;
        for (; lidas < 10 && q.Proxima(l); ++lidas) EXPECT_EQ(l[1].texto.size(), 100u);
        ASSERT_EQ(lidas, 10);
        (fb.*caso.falha)();
        try {
            while (q.Proxima(l)) ++lidas;
            ADD_FAILURE() << "leu todas as " << lidas << " linhas de um servidor " << caso.nome;
        } catch (const EErro& e) {
            EXPECT_NE(std::string(e.what()).find(caso.trecho), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(fb.senha), std::string::npos) << e.what();
        }
        EXPECT_LT(lidas, 200000);
        fb.Retomar();
    }
}

}  // namespace
#endif
