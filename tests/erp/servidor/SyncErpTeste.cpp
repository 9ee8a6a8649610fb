/*
 * Prepares the state each ERP sync test starts from, then reads back what a sync left in the
 * portal, the day's log and the local store. Bodies are picked by route, parsed into envelopes and
 * flattened into rows; log lines are split, then filtered by level and caller. Each reader goes
 * back to its source on every call, so portal and log results accumulate over a test: a run of 5
 * rows followed by one of 3 gives 8.
 */
#include "SyncErpTeste.h"

#include <ctime>
#include <sstream>

#include "erp/EstadoErp.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"

SyncErpTeste::SyncErpTeste() : agora(MomentoLocal(2024, 5, 10, 12, 0)) {
    RedefinirEstadoErp();
    // Captures the fixture, not a copy of the time, so a later Avanca is seen by the next clock
    // reading.
    DefinirRelogio([this] { return agora; });
    amb.UsaBancoLocalSQLite();
    CriaEsquemaErp(banco);
    banco.Configura(amb);
    SetUrlPortal(portal.Url());
    SetChavePortal(CHAVE_PORTAL_TESTE);
}

SyncErpTeste::~SyncErpTeste() { RedefinirEstadoErp(); }

std::vector<std::string> SyncErpTeste::Corpos(const std::string& rota) const {
    std::vector<std::string> r;
    for (const auto& req : portal.Requisicoes())
        if (req.caminho == rota) r.push_back(req.corpo);
    return r;
}

std::vector<JsonOrdenado> SyncErpTeste::Lotes(const std::string& rota) const {
    std::vector<JsonOrdenado> r;
    for (const auto& c : Corpos(rota)) r.push_back(JsonOrdenado::parse(c));
    return r;
}

std::vector<JsonOrdenado> SyncErpTeste::Linhas(const std::string& rota) const {
    std::vector<JsonOrdenado> r;
    // An envelope without "rows" throws here instead of counting as empty.
    for (const auto& l : Lotes(rota))
        for (const auto& linha : l.at("rows")) r.push_back(linha);
    return r;
}

std::vector<std::string> SyncErpTeste::LinhasLog() const {
    std::vector<std::string> r;
    std::istringstream in(amb.LogDoDia());
    std::string linha;
    while (std::getline(in, linha)) {
        // getline cuts at the line feed only; a carriage return left behind would break the tests'
        // exact comparisons.
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        r.push_back(linha);
    }
    return r;
}

std::vector<std::string> SyncErpTeste::Mensagens(const std::string& nivel, const std::string& classe) const {
    // The text after the class closes the match, so a caller whose name merely starts with classe
    // is not taken.
    const std::string marca = "-" + nivel + "-Class: " + classe + "-mensagem: ";
    std::vector<std::string> r;
    for (const auto& l : LinhasLog()) {
        auto p = l.find(marca);
        if (p != std::string::npos) r.push_back(l.substr(p + marca.size()));
    }
    return r;
}

// The query must name its two columns a and b; equal pairs collapse into one entry.
std::set<std::string> SyncErpTeste::Cache(const std::string& sql) const {
    std::set<std::string> r;
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.Open();
    for (; !c.Query.Eof(); c.Query.Next()) {
        auto a = c.Query.FieldByName("a").AsString();
        auto b = c.Query.FieldByName("b").AsString();
        r.insert(a + "=" + b);
    }
    return r;
}

bool SyncErpTeste::TabelaLocalExiste(const std::string& nome) const {
    TConnection c = TConnection::Local();
    c.Query.SQL = "select count(*) as n from sqlite_master where type = 'table' and name = :n";
    c.Query.ParamByName("n", nome);
    c.Query.Open();
    return c.Query.FieldByName("n").AsInteger() > 0;
}
