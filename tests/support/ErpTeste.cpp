/*
 * Creates throwaway Firebird databases, runs SQL on them and fills them with ERP tables and rows.
 * The server's variables come from the environment or from the fixture's file, become a
 * TServidorFbTeste and then a TDestinoFb, which the connections here are opened with.
 * TBancoFbTeste holds one connection for its statements, while a TPendente opens another so that
 * its transaction stays apart. CriaEsquemaErp must run before InsereNfceEmMassa, which uses its
 * NFCE_MASTER table and GEN_TESTE sequence.
 */
#include "support/ErpTeste.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "firebird/Consulta.h"
#include "settings/Configuracao.h"
#include "support/SistemaTeste.h"
#include "support/Ambiente.h"

namespace {

// The variables the CTest fixture's server left (tests/CMakeLists.txt), for when the
// environment names none: scripts/fbserver writes those it exports into the folder it runs
// the servers from.
const std::map<std::string, std::string>& VariaveisDoFixture() {
    // Read once per process. A missing file leaves the map empty, and the error then comes from
    // Variavel.
    static const std::map<std::string, std::string> v = [] {
        std::map<std::string, std::string> m;
        std::ifstream f(VENDRILL_BINARY_DIR "/fbserver-ctest/ambiente");
        for (std::string linha; std::getline(f, linha);) {
            const size_t igual = linha.find('=');
            // Splits at the first "=", so a value may contain others: "A=b=c" gives key A and
            // value "b=c". Lines without "=" are skipped.
            if (igual != std::string::npos) m[linha.substr(0, igual)] = linha.substr(igual + 1);
        }
        return m;
    }();
    return v;
}

std::string Variavel(const std::string& resto) {
    std::string v = VariavelServidorFb(resto);
    // An empty value is treated like an absent one, so the test stops here with the variable's
    // name instead of failing later on the connection.
    if (v.empty())
        throw std::runtime_error("variavel " + NomeVariavelServidorFb(resto) +
                                 " ausente: inicie o servidor de testes com scripts/fbserver start DIR");
    return v;
}

}  // namespace

int SerieServidorFb() {
    const char* v = std::getenv("VENDRILL_FB_VERSAO");
    // Only the exact text "4" selects series 4; unset or anything else means 3.
    return v && std::string(v) == "4" ? 4 : 3;
}

std::string NomeVariavelServidorFb(const std::string& resto) {
    return (SerieServidorFb() == 4 ? "VENDRILL_FB4_" : "VENDRILL_FB_") + resto;
}

std::string VariavelServidorFb(const std::string& resto) {
    const std::string nome = NomeVariavelServidorFb(resto);
    // One source for all of a run's variables: the environment when it names a server.
    if (std::getenv(SerieServidorFb() == 4 ? "VENDRILL_FB4_HOST" : "VENDRILL_FB_HOST")) {
        // Once the environment names a host, a variable missing there gives "" and the fixture's
        // file is not consulted, so one server's host is not paired with another's password.
        const char* v = std::getenv(nome.c_str());
        return v ? v : "";
    }
    const auto& f = VariaveisDoFixture();
    const auto i = f.find(nome);
    return i == f.end() ? "" : i->second;
}

TServidorFbTeste ServidorFbTeste() {
    return {Variavel("HOST"), Variavel("PORT"), Variavel("SENHA"), Variavel("DIR")};
}

TDestinoFb DestinoFbTeste(const TServidorFbTeste& s, const std::string& banco, const std::string& conjunto) {
    TDestinoFb d;
    d.host = s.host;
    unsigned porta = 0;
    // Text that does not begin with a number leaves the port at 0.
    std::from_chars(s.porta.data(), s.porta.data() + s.porta.size(), porta);
    d.porta = static_cast<uint16_t>(porta);
    d.banco = banco;
    d.usuario = "SYSDBA";
    d.senha = s.senha;
    d.conjunto = conjunto;
    return d;
}

struct TBancoFbTeste::Impl {
    std::unique_ptr<TConexaoFb> conexao;
    // Kept so that later statements, those of TPendente included, run in the dialect the database
    // was created with.
    int dialeto = 3;
};

TBancoFbTeste::TBancoFbTeste(const std::string& prefixo, const TFormaBancoFb& forma)
    : servidor(ServidorFbTeste()), impl_(new Impl) {
    impl_->dialeto = forma.dialeto;
    static std::atomic<int> contador{0};
    std::random_device rd;
    // The process id separates tests running at the same time, the counter separates databases of
    // one process, and the random part makes a clash with a leftover file of a reused id unlikely.
    // An example is DIR/erp-1234-0-56789.fdb.
    caminho = servidor.dir + "/" + prefixo + "-" + std::to_string(IdDoProcesso()) + "-" +
              std::to_string(contador++) + "-" + std::to_string(rd() % 1000000) + ".fdb";
    try {
        TCriacaoFb criacao;
        criacao.conjuntoPadrao = forma.conjunto;
        criacao.dialeto = forma.dialeto;
        impl_->conexao = std::make_unique<TConexaoFb>(DestinoFbTeste(servidor, caminho, "UTF8"), criacao);
    } catch (const std::exception& e) {
        // The destructor does not run when a constructor throws, so impl_ has to be freed here.
        delete impl_;
        throw std::runtime_error(std::string("Firebird (teste): ") + e.what());
    }
}

TBancoFbTeste::~TBancoFbTeste() {
    // An exception must not leave a destructor, so a failed drop is only printed and does not fail
    // the test. The drop goes through the connection and must come before impl_ is deleted.
    try {
        impl_->conexao->ApagaBanco();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Firebird (teste): %s\n", e.what());
    }
    delete impl_;
}

void TBancoFbTeste::Executa(const std::string& sql) {
    try {
        TConsultaFb c(*impl_->conexao, sql, {}, true, impl_->dialeto);
        // Ends the statement's transaction with a commit. A query destroyed without this call is
        // rolled back, which is what TPendente depends on.
        c.Termina();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Firebird (teste): ") + e.what() + "\n  em: " + sql.substr(0, 300));
    }
}

void TBancoFbTeste::Executa(const std::vector<std::string>& sqls) {
    // Each statement is committed by itself: when one fails, the later ones are not run and the
    // earlier ones stay applied.
    for (const auto& s : sqls) Executa(s);
}

std::string TBancoFbTeste::Valor(const std::string& sql) {
    // Cast to text on the server side keeps this helper small.
    try {
        // The query becomes a scalar subquery over rdb$database, which has a single row, so it
        // must give one column and at most one row. A subquery without rows yields NULL, which
        // ends up as "" below.
        TConsultaFb c(*impl_->conexao, "select cast((" + sql + ") as varchar(8000)) from rdb$database", {}, false,
                      impl_->dialeto);
        TLinhaFb linha;
        std::string resultado;
        if (c.Proxima(linha) && !linha[0].nulo) resultado = linha[0].texto;
        c.Termina();
        return resultado;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Firebird (teste): ") + e.what());
    }
}

std::vector<std::string> TBancoFbTeste::Coluna(const std::string& sql) {
    try {
        TConsultaFb c(*impl_->conexao, sql, {}, false, impl_->dialeto);
        TLinhaFb linha;
        std::vector<std::string> r;
        while (c.Proxima(linha)) r.push_back(linha[0].nulo ? std::string() : linha[0].texto);
        c.Termina();
        return r;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Firebird (teste): ") + e.what());
    }
}

struct TBancoFbTeste::TPendente::Impl {
    // Declared before consulta because members are destroyed in reverse order: the query must roll
    // back while its connection still exists.
    std::unique_ptr<TConexaoFb> conexao;
    std::unique_ptr<TConsultaFb> consulta;
};

TBancoFbTeste::TPendente::TPendente(TBancoFbTeste& banco, const std::string& sql) : impl_(new Impl) {
    try {
        impl_->conexao = std::make_unique<TConexaoFb>(DestinoFbTeste(banco.servidor, banco.caminho, "UTF8"));
        // Termina is not called on this query, so its transaction and locks last as long as the
        // object. Destroy the object before its TBancoFbTeste, as Firebird does not drop a
        // database that another connection is using.
        impl_->consulta = std::make_unique<TConsultaFb>(*impl_->conexao, sql, std::vector<std::string>{}, true,
                                                        banco.impl_->dialeto);
    } catch (const std::exception& e) {
        delete impl_;
        throw std::runtime_error(std::string("Firebird (teste): ") + e.what());
    }
}

TBancoFbTeste::TPendente::~TPendente() {
    // The consultation rolls back when it goes, then the attachment ends.
    delete impl_;
}

// The password comes from the argument and not from servidor, so a caller can pass one that
// differs from the server's.
std::vector<std::string> TBancoFbTeste::ParametrosDriver(const std::string& senha) const {
    return {"DriverID=FB", "Server=" + servidor.host, "Port=" + servidor.porta, "Database=" + caminho,
            "User_Name=SYSDBA", "Password=" + senha};
}

// Only writes the keys to the settings file; unlike UsaBancoLocalSQLite, it does not load them
// afterwards.
void TBancoFbTeste::Configura(const TAmbienteTeste& amb) const {
    amb.Config(Secao::BANCO_ERP, "SERVER", servidor.host);
    amb.Config(Secao::BANCO_ERP, "PORT", servidor.porta);
    amb.Config(Secao::BANCO_ERP, "DATABASE", caminho);
    amb.Config(Secao::BANCO_ERP, "USER", "SYSDBA");
    amb.Config(Secao::BANCO_ERP, "PASSWORD", servidor.senha);
}

void CriaEsquemaErp(TBancoFbTeste& banco) {
    // The statements run in this order, each in its own transaction, so a failure midway leaves
    // the tables already created in place.
    banco.Executa({
        "create table EMPRESA ("
        "  CODIGO integer not null primary key,"
        "  RAZAO_SOCIAL varchar(100),"
        "  CNPJ varchar(20))",
        "create table NFE_MASTER ("
        "  CODIGO integer not null primary key,"
        "  FKEMPRESA integer,"
        "  CHAVE varchar(44),"
        "  NUMERO integer,"
        "  SERIE smallint,"
        "  SITUACAO char(1),"
        "  DATA_EMISSAO date,"
        "  HORA_EMISSAO time,"
        "  TOTAL numeric(15,2))",
        "create table NFCE_MASTER ("
        "  CODIGO integer not null primary key,"
        "  FKEMPRESA integer,"
        "  CHAVE varchar(44),"
        "  NUMERO integer,"
        "  SERIE smallint,"
        "  SITUACAO varchar(2),"
        "  DATA_EMISSAO date,"
        "  HORA_EMISSAO time,"
        "  ULTIMO_CSTAT integer,"
        "  ULTIMO_XMOTIVO varchar(255),"
        "  XERRO blob sub_type text,"
        "  TOTAL numeric(15,2))",
        "create table NFSE_MASTER ("
        "  CODIGO integer not null primary key,"
        "  FKEMPRESA integer,"
        "  NUMERO_NFSE varchar(20),"
        "  SERIE_RPS varchar(5),"
        "  CODIGO_VERIFICACAO varchar(60),"
        "  PROTOCOLO varchar(60),"
        "  SITUACAO char(1),"
        "  DATA_EMISSAO date,"
        "  VALOR_SERVICOS numeric(15,2),"
        "  CHAVE_NACIONAL varchar(60))",
        "create sequence GEN_TESTE",
    });
}

// cUF 35, AAMM 2403 and a CNPJ; the model follows at characters 21-22, then series, number, ...
constexpr const char* INICIO_CHAVE = "35240312345678000190";

std::string ChaveTeste(int modelo, long n) {
    char resto[32];
    // Padding to 22 digits completes the key: 20 of prefix, 2 of model and 22 here make 44. With n
    // = 7 the tail is 21 zeros and a 7. The model must have two digits for the length to hold.
    std::snprintf(resto, sizeof resto, "%022ld", n);
    return INICIO_CHAVE + std::to_string(modelo) + resto;
}

// Adds rows for i from 0 to quantidade - 1, all in one transaction, so a failure leaves none; a
// quantidade of 0 adds nothing. With inicio 100 and quantidade 3 the numbers are 100, 101 and 102.
// The situation must fit the two characters of SITUACAO.
void InsereNfceEmMassa(TBancoFbTeste& banco, int inicio, int quantidade, const std::string& situacao) {
    const std::string prefixo = std::string(INICIO_CHAVE) + "65";
    // The lpad to 22 must match ChaveTeste's padding, or tests could not find these rows by key.
    // Dates repeat every nine rows: i = 8 falls on 9 March, i = 9 on 1 March again. Within the
    // insert the block's variable is written ":i", since a bare i would be taken for a column.
    banco.Executa(
        "execute block as declare i integer = 0; begin while (i < " + std::to_string(quantidade) +
        ") do begin "
        "insert into NFCE_MASTER (CODIGO, FKEMPRESA, CHAVE, NUMERO, SERIE, SITUACAO, DATA_EMISSAO, "
        "HORA_EMISSAO, ULTIMO_CSTAT, ULTIMO_XMOTIVO, TOTAL) values ("
        "next value for GEN_TESTE, 1, '" + prefixo + "' || lpad(" + std::to_string(inicio) +
        " + :i, 22, '0'), " + std::to_string(inicio) + " + :i, 1, '" + situacao +
        "', dateadd(mod(:i, 9) day to date '2024-03-01'), time '10:20:30', 100, "
        "'Autorizado o uso da NFC-e', 10.5); i = i + 1; end end");
}
