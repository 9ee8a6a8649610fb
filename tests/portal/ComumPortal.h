#pragma once
#include <gtest/gtest.h>
#include <ctime>
#include <string>
#include "platform/Relogio.h"
#include "portal/uFileUploadXML.h"
#include "support/Ambiente.h"
#include "support/PortalTeste.h"

// A private application folder with a stopped clock, so log lines can be compared whole.
class PortalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::tm tm{};
        tm.tm_year = 2025 - 1900;
        tm.tm_mon = 2;
        tm.tm_mday = 15;
        tm.tm_hour = 8;
        tm.tm_min = 0;
        tm.tm_sec = 1;
        tm.tm_isdst = -1;
        TMomento t = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        DefinirRelogio([t] { return t; });
    }
    void TearDown() override { DefinirEscalaTimeoutsParaTestes(1); }

    static std::string Linha(const std::string& nivel, const std::string& classe, const std::string& msg) {
        return "15/03/2025 08:00:01-" + nivel + "-Class: " + classe + "-mensagem: " + msg + "\r\n";
    }

    TAmbienteTeste amb;
};
