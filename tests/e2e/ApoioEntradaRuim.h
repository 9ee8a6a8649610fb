#pragma once
// What the bad-input tests share: the secrets they must never find written, and the settings
// of a test agent that talks to a portal with the local store beside it.
#include <string>
#include "support/Ambiente.h"

// Each test file that includes this has its own copy, as when it was one file.
namespace {

const char* const CHAVE = "chave-contador-e2e-7Qx9";
const char* const SENHA_LOCAL = "senha-local-e2e-Lk3p";

[[maybe_unused]] void ConfiguraAgente(TAmbienteTeste& amb, const std::string& url) {
    amb.Config("WEBSERVICE", "Url", url);
    amb.Config("WEBSERVICE", "Key", CHAVE);
    amb.Config("BANCO", "DRIVERID", "SQLite");
    amb.Config("BANCO", "DATABASE", "local.db");
    amb.Config("BANCO", "PASSWORD", SENHA_LOCAL);
}

}  // namespace
