#pragma once
#include <string>

// The ERP syncs' cache tables in the local store: for each key the portal accepted, the
// value it accepted. Each table's statements are written out whole; the sync decides which
// rows it keeps, the store how they are kept.
struct TTabelaCacheErp {
    const char* cria;
    const char* carrega;         // key, then value
    const char* grava;           // a new or replaced row
    const char* parametroChave;  // of `grava` and `apaga`
    const char* parametroValor;  // of `grava`
    const char* apaga;           // a row that goes; null for a table that only grows
};

inline constexpr TTabelaCacheErp CACHE_STATUS_ERP{
    .cria = "create table if not exists status_erp (chave text primary key, situacao text)",
    .carrega = "select chave, situacao from status_erp",
    .grava = "insert or replace into status_erp (chave, situacao) values (:c, :s)",
    .parametroChave = "c",
    .parametroValor = "s",
    .apaga = "delete from status_erp where chave = :c",
};

inline constexpr TTabelaCacheErp CACHE_NFSE_ERP{
    .cria = "create table if not exists nfse_erp (cod text primary key, situacao text)",
    .carrega = "select cod, situacao from nfse_erp",
    .grava = "insert or replace into nfse_erp (cod, situacao) values (:c, :s)",
    .parametroChave = "c",
    .parametroValor = "s",
    .apaga = nullptr,
};

inline constexpr TTabelaCacheErp CACHE_DESCARTES_ERP{
    .cria = "create table if not exists descartes_erp (identidade text primary key, assinatura text)",
    .carrega = "select identidade, assinatura from descartes_erp",
    .grava = "insert or replace into descartes_erp (identidade, assinatura) values (:i, :a)",
    .parametroChave = "i",
    .parametroValor = "a",
    .apaga = nullptr,
};

// One entry of an accepted batch: written with its value, or, when `apaga`, deleted.
struct TGravacaoCacheErp {
    std::string chave;
    std::string valor;
    bool apaga = false;
};
