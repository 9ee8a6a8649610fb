#pragma once
#include <gtest/gtest.h>
#include <string>
#include "platform/Relogio.h"
#include "portal/uFileUploadXML.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"

// A private application folder with a stopped clock, so log lines can be compared whole.
class PortalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        DefinirRelogio([] { return MomentoLocal(2025, 3, 15, 8, 0, 1); });
    }
    void TearDown() override { DefinirEscalaTimeoutsParaTestes(1); }

    static std::string Linha(const std::string& nivel, const std::string& classe, const std::string& msg) {
        return "15/03/2025 08:00:01-" + nivel + "-Class: " + classe + "-mensagem: " + msg + "\r\n";
    }

    TAmbienteTeste amb;
};

// What every call to the portal sends: a POST to the route, the body's own content type,
// and no "Expect" header.
inline void ConferePost(const TRequisicaoTeste& r, const std::string& caminho, const std::string& tipo) {
    EXPECT_EQ(r.metodo, "POST");
    EXPECT_EQ(r.caminho, caminho);
    EXPECT_EQ(r.Cabecalho("Content-Type"), tipo);
    EXPECT_FALSE(r.TemCabecalho("Expect"));
}
