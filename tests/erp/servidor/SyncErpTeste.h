#pragma once
// What the ERP sync tests share: a private app folder with a local SQLite store, a WIN1252
// ERP database of their own on the test server, the loopback portal, and a clock the test
// moves by hand.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/Relogio.h"
#include "scan/Processa.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/PortalTeste.h"

using JsonOrdenado = nlohmann::ordered_json;

class SyncErpTeste : public ::testing::Test {
protected:
    SyncErpTeste();
    ~SyncErpTeste() override;

    TAmbienteTeste amb;
    TBancoFbTeste banco{"sync"};
    TPortalTeste portal;
    TJanelaGravadora janela;
    TProcessa proc{janela};
    TMomento agora;

    void Avanca(std::chrono::seconds s) { agora += s; }

    // The envelopes that reached one route, in order, parsed with members kept in order.
    std::vector<JsonOrdenado> Lotes(const std::string& rota) const;
    // All rows of those envelopes, in order.
    std::vector<JsonOrdenado> Linhas(const std::string& rota) const;
    // The raw bodies that reached a route.
    std::vector<std::string> Corpos(const std::string& rota) const;
    // The messages of the day's log lines of one level ("INFO", "ERRO") and caller.
    std::vector<std::string> Mensagens(const std::string& nivel, const std::string& classe) const;
    // Every log line, whole.
    std::vector<std::string> LinhasLog() const;
    // Rows of a local-store table as "a=b" texts, sorted.
    std::set<std::string> Cache(const std::string& sql) const;
    bool TabelaLocalExiste(const std::string& nome) const;
};

inline constexpr const char* CHAVE_PORTAL_TESTE = "chave-do-contador";
inline constexpr const char* CL_STATUS = "TProcessa.ProcessaStatusERP";
inline constexpr const char* CL_NFSE = "TProcessa.ProcessaNfseERP";
inline constexpr const char* CL_DESCARTES = "TProcessa.ProcessaDescartesERP";
inline constexpr const char* ROTA_STATUS = "/api/docs/status-erp/upload";
inline constexpr const char* ROTA_NFSE = "/api/docs/nfse-erp/upload";
inline constexpr const char* ROTA_DESCARTES = "/api/docs/descartes-erp/upload";
