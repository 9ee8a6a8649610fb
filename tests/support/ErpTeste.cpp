#include "support/ErpTeste.h"

#include <firebird/Interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "settings/Configuracao.h"
#include "store/ClienteFirebird.h"
#include "support/SistemaTeste.h"
#include "support/Ambiente.h"

using namespace Firebird;

namespace {

// The client the driver loads, so the tests need no link to it either.
IMaster* Mestre() { return MestreFirebird(); }

std::string Variavel(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v || !*v)
        throw std::runtime_error(std::string("variavel ") + nome +
                                 " ausente: inicie o servidor de testes com scripts/fbserver start DIR");
    return v;
}

std::runtime_error ErroFb(const FbException& e) {
    char buf[2048];
    Mestre()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    return std::runtime_error(std::string("Firebird (teste): ") + buf);
}

struct TStatusTeste {
    ThrowStatusWrapper st{Mestre()->getStatus()};
    ~TStatusTeste() { st.dispose(); }
};

// Rolls back a transaction left by a failed call; if even that fails, drops the handle.
void Desfaz(ITransaction* tra) {
    if (!tra) return;
    TStatusTeste s;
    try { tra->rollback(&s.st); } catch (const FbException&) { tra->release(); }
}

// The server of the CTest fixture (tests/CMakeLists.txt), when the environment names none:
// scripts/fbserver leaves the variables it exports in the folder it runs the server from.
bool ServidorDoFixture(TServidorFbTeste& s) {
    std::ifstream f(VENDRILL_BINARY_DIR "/fbserver-ctest/ambiente");
    std::map<std::string, std::string> v;
    for (std::string linha; std::getline(f, linha);) {
        const size_t igual = linha.find('=');
        if (igual != std::string::npos) v[linha.substr(0, igual)] = linha.substr(igual + 1);
    }
    s = {v["VENDRILL_FB_HOST"], v["VENDRILL_FB_PORT"], v["VENDRILL_FB_SENHA"], v["VENDRILL_FB_DIR"]};
    return !s.host.empty() && !s.porta.empty() && !s.senha.empty() && !s.dir.empty();
}

}  // namespace

TServidorFbTeste ServidorFbTeste() {
    TServidorFbTeste doFixture;
    if (!std::getenv("VENDRILL_FB_HOST") && ServidorDoFixture(doFixture)) return doFixture;
    return {Variavel("VENDRILL_FB_HOST"), Variavel("VENDRILL_FB_PORT"), Variavel("VENDRILL_FB_SENHA"),
            Variavel("VENDRILL_FB_DIR")};
}

struct TBancoFbTeste::Impl {
    IAttachment* att = nullptr;
    unsigned dialeto = SQL_DIALECT_V6;
};

namespace {

// A DPB as SYSDBA with a UTF8 connection, to which `completa` adds its own entries.
template <class F>
IXpbBuilder* Dpb(TStatusTeste& s, const std::string& senha, F&& completa) {
    IXpbBuilder* dpb = Mestre()->getUtilInterface()->getXpbBuilder(&s.st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&s.st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&s.st, isc_dpb_password, senha.c_str());
    dpb->insertString(&s.st, isc_dpb_lc_ctype, "UTF8");
    completa(dpb);
    return dpb;
}

// Attaches to (or creates) `destino` with `dpb`; the provider and the DPB are freed either way.
IAttachment* Conecta(TStatusTeste& s, const std::string& destino, IXpbBuilder* dpb, bool criar) {
    IProvider* prov = Mestre()->getDispatcher();
    IAttachment* att = nullptr;
    try {
        att = criar ? prov->createDatabase(&s.st, destino.c_str(), dpb->getBufferLength(&s.st), dpb->getBuffer(&s.st))
                    : prov->attachDatabase(&s.st, destino.c_str(), dpb->getBufferLength(&s.st), dpb->getBuffer(&s.st));
    } catch (...) {
        prov->release();
        dpb->dispose();
        throw;
    }
    prov->release();
    dpb->dispose();
    return att;
}

// An attachment of its own to the test database.
IAttachment* Anexa(const std::string& destino, const std::string& senha) {
    TStatusTeste s;
    return Conecta(s, destino, Dpb(s, senha, [](IXpbBuilder*) {}), false);
}

}  // namespace

TBancoFbTeste::TBancoFbTeste(const std::string& prefixo, const TFormaBancoFb& forma)
    : servidor(ServidorFbTeste()), impl_(new Impl) {
    impl_->dialeto = static_cast<unsigned>(forma.dialeto);
    static std::atomic<int> contador{0};
    std::random_device rd;
    caminho = servidor.dir + "/" + prefixo + "-" + std::to_string(IdDoProcesso()) + "-" +
              std::to_string(contador++) + "-" + std::to_string(rd() % 1000000) + ".fdb";
    const std::string destino = servidor.host + "/" + servidor.porta + ":" + caminho;
    TStatusTeste s;
    try {
        IXpbBuilder* dpb = Dpb(s, servidor.senha, [&](IXpbBuilder* d) {
            d->insertInt(&s.st, isc_dpb_page_size, 8192);
            d->insertString(&s.st, isc_dpb_set_db_charset, forma.conjunto.c_str());
            d->insertInt(&s.st, isc_dpb_sql_dialect, forma.dialeto);
        });
        impl_->att = Conecta(s, destino, dpb, true);
    } catch (const FbException& e) {
        delete impl_;
        throw ErroFb(e);
    }
}

TBancoFbTeste::~TBancoFbTeste() {
    if (impl_->att) {
        TStatusTeste s;
        try {
            impl_->att->dropDatabase(&s.st);
        } catch (const FbException& e) {
            std::fprintf(stderr, "%s\n", ErroFb(e).what());
            impl_->att->release();
        }
    }
    delete impl_;
}

void TBancoFbTeste::Executa(const std::string& sql) {
    TStatusTeste s;
    ITransaction* tra = nullptr;
    try {
        tra = impl_->att->startTransaction(&s.st, 0, nullptr);
        impl_->att->execute(&s.st, tra, 0, sql.c_str(), impl_->dialeto, nullptr, nullptr, nullptr, nullptr);
        tra->commit(&s.st);
    } catch (const FbException& e) {
        auto erro = ErroFb(e);
        Desfaz(tra);
        throw std::runtime_error(std::string(erro.what()) + "\n  em: " + sql.substr(0, 300));
    }
}

void TBancoFbTeste::Executa(const std::vector<std::string>& sqls) {
    for (const auto& s : sqls) Executa(s);
}

std::string TBancoFbTeste::Valor(const std::string& sql) {
    // Cast to text on the server side keeps this helper small.
    TStatusTeste s;
    ITransaction* tra = nullptr;
    std::string resultado;
    try {
        tra = impl_->att->startTransaction(&s.st, 0, nullptr);
        std::string envolvido = "select cast((" + sql + ") as varchar(8000)) from rdb$database";
        IMessageMetadata* meta = nullptr;
        IResultSet* rs = impl_->att->openCursor(&s.st, tra, 0, envolvido.c_str(), impl_->dialeto,
                                                nullptr, nullptr, nullptr, nullptr, 0);
        meta = rs->getMetadata(&s.st);
        std::vector<unsigned char> buf(meta->getMessageLength(&s.st));
        if (rs->fetchNext(&s.st, buf.data()) == IStatus::RESULT_OK) {
            int16_t nulo;
            std::memcpy(&nulo, buf.data() + meta->getNullOffset(&s.st, 0), 2);
            if (!nulo) {
                uint16_t len;
                const unsigned char* p = buf.data() + meta->getOffset(&s.st, 0);
                std::memcpy(&len, p, 2);
                resultado.assign(reinterpret_cast<const char*>(p + 2), len);
            }
        }
        meta->release();
        rs->close(&s.st);
        tra->commit(&s.st);
    } catch (const FbException& e) {
        auto erro = ErroFb(e);
        Desfaz(tra);
        throw erro;
    }
    return resultado;
}

struct TBancoFbTeste::TPendente::Impl {
    IAttachment* att = nullptr;
    ITransaction* tra = nullptr;
};

TBancoFbTeste::TPendente::TPendente(TBancoFbTeste& banco, const std::string& sql) : impl_(new Impl) {
    TStatusTeste s;
    try {
        impl_->att = Anexa(banco.servidor.host + "/" + banco.servidor.porta + ":" + banco.caminho, banco.servidor.senha);
        impl_->tra = impl_->att->startTransaction(&s.st, 0, nullptr);
        impl_->att->execute(&s.st, impl_->tra, 0, sql.c_str(), banco.impl_->dialeto, nullptr, nullptr, nullptr,
                            nullptr);
    } catch (const FbException& e) {
        auto erro = ErroFb(e);
        Desfaz(impl_->tra);
        if (impl_->att) impl_->att->release();
        delete impl_;
        throw erro;
    }
}

TBancoFbTeste::TPendente::~TPendente() {
    Desfaz(impl_->tra);
    TStatusTeste s;
    try {
        impl_->att->detach(&s.st);
    } catch (const FbException&) {
        impl_->att->release();
    }
    delete impl_;
}

std::vector<std::string> TBancoFbTeste::ParametrosDriver(const std::string& senha) const {
    return {"DriverID=FB", "Server=" + servidor.host, "Port=" + servidor.porta, "Database=" + caminho,
            "User_Name=SYSDBA", "Password=" + senha};
}

void TBancoFbTeste::Configura(const TAmbienteTeste& amb) const {
    amb.Config(Secao::BANCO_ERP, "SERVER", servidor.host);
    amb.Config(Secao::BANCO_ERP, "PORT", servidor.porta);
    amb.Config(Secao::BANCO_ERP, "DATABASE", caminho);
    amb.Config(Secao::BANCO_ERP, "USER", "SYSDBA");
    amb.Config(Secao::BANCO_ERP, "PASSWORD", servidor.senha);
}

void CriaEsquemaErp(TBancoFbTeste& banco) {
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
    std::snprintf(resto, sizeof resto, "%022ld", n);
    return INICIO_CHAVE + std::to_string(modelo) + resto;
}

void InsereNfceEmMassa(TBancoFbTeste& banco, int inicio, int quantidade, const std::string& situacao) {
    const std::string prefixo = std::string(INICIO_CHAVE) + "65";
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

// The Firebird client keeps a few allocations for the life of the process (its SRP big
// numbers, the iconv converters of a UTF8 connection); they are not leaks of ours, and
// LeakSanitizer would otherwise fail every test that talks to the server.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libtommath.so\n";
}
