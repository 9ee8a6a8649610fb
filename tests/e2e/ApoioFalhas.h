/*
 * Gives tests a temporary environment with one watched folder, and reduces both what was written
 * and what arrived to sets of pairs of route and content SHA-1. Notas remembers each file it
 * writes, Todas turns that memory into the expected pairs, and Recebidos builds the same pairs
 * from the portal's requests, so the two compare directly. Output gathered by UmaVez is held until
 * TearDown searches it.
 */
#pragma once
// The faults' fixture: the real agent against a loopback portal, with what it sent, what it
// printed and the secrets that must never show. Linux only, as the faults' tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <nlohmann/json.hpp>
#include "platform/Erro.h"
#include "portal/uFileUploadXML.h"
#include "settings/CarregaGrava.h"
#include "settings/Configuracao.h"
#include "support/Ambiente.h"
#include "support/ErpTeste.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using TPares = std::set<std::pair<std::string, std::string>>;

// Each test file that includes this has its own copy, as when it was one file.
namespace {

const char* const CHAVE = "chave-contador-falhas-Zr81";
const char* const SENHA_LOCAL = "senha-local-falhas-Pq02";
const char* const ROTA0 = "api/docs/nfenfce/upload";

// The condition is tested before the clock, so it runs at least once even with 0 ms, and one met
// during the last sleep still counts.
[[maybe_unused]] bool Ate(const std::function<bool()>& cond, int ms) {
    auto fim = Relogio::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Relogio::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Falhas : public ::testing::Test {
protected:
    TAmbienteTeste amb;
    // Built from amb, so it must stay declared after it.
    TAgenteTeste agente{amb};
    std::string banco;                   // the local store file
    std::map<std::string, std::string> notas;  // file -> content
    std::string saidas;                  // everything the agent printed, for the secrets check
    std::vector<std::string> segredos{CHAVE, SENHA_LOCAL};

    void SetUp() override { banco = amb.dir + "/local.db"; }

    // Another db changes only the setting: banco still points at local.db.
    void Configura(const std::string& url, const std::string& db = "local.db") {
        amb.Config("WEBSERVICE", "Url", url);
        amb.Config("WEBSERVICE", "Key", CHAVE);
        amb.Config("BANCO", "DRIVERID", "SQLite");
        amb.Config("BANCO", "DATABASE", db);
        amb.Config("BANCO", "PASSWORD", SENHA_LOCAL);
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.dir + "/xml/a");
        fs::create_directories(amb.dir + "/xml/a");
    }
    // The end is excluded: Notas(0, 3) writes 0, 1 and 2. Repeating a number replaces both the
    // file and its entry.
    void Notas(int de, int ate) {
        for (int i = de; i < ate; ++i) {
            std::string c = XmlNota(std::to_string(i));
            GravarArquivo(amb.dir + "/xml/a/" + std::to_string(i) + "-nfe.xml", c);
            notas[amb.dir + "/xml/a/" + std::to_string(i) + "-nfe.xml"] = c;
        }
    }
    // Files with equal content collapse into one pair, as the file name is not part of it.
    TPares Todas() const {
        TPares r;
        for (auto& [c, x] : notas) r.insert({ROTA0, Sha1Texto(x)});
        return r;
    }
    TAgenteTeste::TResultado UmaVez() {
        auto r = agente.UmaVez(120000);
        saidas += r.saida + r.erros;
        return r;
    }
    void TearDown() override {
        EXPECT_TRUE(SemSegredos(amb.dir, segredos, {{"saida do agente", saidas}}));
    }
};

[[maybe_unused]] TPares SemRepeticao(const std::multiset<std::pair<std::string, std::string>>& m) { return TPares(m.begin(), m.end()); }

[[maybe_unused]] TPares Recebidos(const TPortalTeste& p) {
    TPares r;
    // Requests without a file part are skipped; substr(1) drops the path's leading slash to match
    // ROTA0.
    for (auto& q : p.Requisicoes())
        if (auto f = q.Parte(CAMPO_FORM_ARQUIVO)) r.insert({q.caminho.substr(1), Sha1Texto(f->conteudo)});
    return r;
}

// A file uploaded twice counts 2 here but gives one pair in Recebidos.
[[maybe_unused]] size_t RecebidosComRepeticao(const TPortalTeste& p) {
    size_t n = 0;
    for (auto& q : p.Requisicoes()) n += q.Parte(CAMPO_FORM_ARQUIVO) != nullptr;
    return n;
}

[[maybe_unused]] bool Contido(const TPares& a, const TPares& b) {
    for (auto& x : a)
        if (!b.count(x)) return false;
    return true;
}

}  // namespace
