#pragma once
#include <string>
#include <vector>

#include "firebird/Conexao.h"

class TAmbienteTeste;

// Where the private Firebird test server listens, from the variables that
// scripts/fbserver prints (VENDRILL_FB_HOST, _PORT, _SENHA, _DIR); without them, the server
// that the CTest fixture started. Raises when there is none, so a test that needs the
// server fails instead of skipping.
struct TServidorFbTeste {
    std::string host, porta, senha, dir;
};
TServidorFbTeste ServidorFbTeste();
// The Firebird series the cases run against: 3 (Debian 12's servers) unless
// VENDRILL_FB_VERSAO=4 (the 4.0 servers of the trixie root), as ctest sets it for the second
// run of every Firebird case. The variables of a 4.0 run are named VENDRILL_FB4_*.
int SerieServidorFb();
// VENDRILL_FB_<resto> (or VENDRILL_FB4_<resto> in a 4.0 run), from the environment or else the
// fixture's; "" when neither names it.
std::string VariavelServidorFb(const std::string& resto);
// The variable's full name in this run's series.
std::string NomeVariavelServidorFb(const std::string& resto);
// Where a test's own client attaches: the test server, database `banco`, as SYSDBA, with
// connection character set `conjunto` ("" for NONE).
TDestinoFb DestinoFbTeste(const TServidorFbTeste& s, const std::string& banco, const std::string& conjunto = "");

// How a test database is made: its SQL dialect and its default character set.
struct TFormaBancoFb {
    int dialeto = 3;
    std::string conjunto = "WIN1252";
};

// A database of its own on the test server (a unique file under VENDRILL_FB_DIR), dropped
// when the object goes; WIN1252 and dialect 3 unless told otherwise. Statements given to it
// are UTF-8: its own connection declares UTF8, so the server stores "ç" as the single
// WIN1252 byte 0xE7, as an ERP made on Windows would.
class TBancoFbTeste {
public:
    explicit TBancoFbTeste(const std::string& prefixo = "erp", const TFormaBancoFb& forma = {});
    ~TBancoFbTeste();
    TBancoFbTeste(const TBancoFbTeste&) = delete;
    TBancoFbTeste& operator=(const TBancoFbTeste&) = delete;

    TServidorFbTeste servidor;
    std::string caminho;  // the database file, as the server names it

    // Runs one statement in its own transaction, committed. Raises with the server's text.
    void Executa(const std::string& sql);
    void Executa(const std::vector<std::string>& sqls);
    // The first column of the first row as text ("" for none or NULL); for checks.
    std::string Valor(const std::string& sql);
    // The first column of every row, as text ("" for NULL); the column must be text.
    std::vector<std::string> Coluna(const std::string& sql);

    // A statement run in a transaction of another attachment that stays open (its locks
    // held) until the object goes, when it is rolled back.
    class TPendente {
    public:
        TPendente(TBancoFbTeste& banco, const std::string& sql);
        ~TPendente();
        TPendente(const TPendente&) = delete;
        TPendente& operator=(const TPendente&) = delete;

    private:
        struct Impl;
        Impl* impl_;
    };

    // A driver parameter list that reaches this database (as TConnection builds it).
    std::vector<std::string> ParametrosDriver(const std::string& senha) const;
    std::vector<std::string> ParametrosDriver() const { return ParametrosDriver(servidor.senha); }
    // Writes [BANCO_ERP] of the test's settings file so that the syncs reach this database.
    void Configura(const TAmbienteTeste& amb) const;

private:
    struct Impl;
    Impl* impl_;
};

// The ERP's tables as the syncs read them, with the types an ERP of this market uses:
// NFE_MASTER, NFCE_MASTER, NFSE_MASTER and EMPRESA.
void CriaEsquemaErp(TBancoFbTeste& banco);

// Inserts `quantidade` NFC-e rows in NFCE_MASTER inside the server (one statement), keys
// ChaveTeste(65, inicio + i), situation `situacao`, issued 2024-03-0x 10:20:30.
void InsereNfceEmMassa(TBancoFbTeste& banco, int inicio, int quantidade, const std::string& situacao);

// A 44-character access key for model 55 or 65 whose last digits are `n`.
std::string ChaveTeste(int modelo, long n);
