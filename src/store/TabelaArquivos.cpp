#include "store/TabelaArquivos.h"
#include <exception>
#include <memory>
#include "store/ArmazemLocal.h"
#include "store/Connection.h"

std::string HexSha1(const THashSha1& h) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string r(h.size() * 2, '0');
    for (size_t i = 0; i < h.size(); ++i) {
        r[2 * i] = HEX[h[i] >> 4];
        r[2 * i + 1] = HEX[h[i] & 0x0F];
    }
    return r;
}

namespace {
int DigitoHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool Sha1DeHex(std::string_view texto, THashSha1& h) {
    if (texto.size() != h.size() * 2) return false;
    for (size_t i = 0; i < h.size(); ++i) {
        const int a = DigitoHex(texto[2 * i]), b = DigitoHex(texto[2 * i + 1]);
        if (a < 0 || b < 0) return false;
        h[i] = static_cast<uint8_t>(a << 4 | b);
    }
    return true;
}

// ---- the statements on `arquivos` ---------------------------------------------------

bool TArmazemLocal::JaEnviado(const std::string& rota, const std::string& hash) {
    Prepara();
    auto con = Abre();
    con->Query.SQL = "select 1 from arquivos where path = :path and hash = :hash";
    con->Query.ParamByName("path", rota);
    con->Query.ParamByName("hash", hash);
    con->Query.Open();
    return !con->Query.Eof();
}

void TArmazemLocal::RegistraEnvio(const std::string& rota, const std::string& hash) {
    Prepara();
    try {
        // One connection for the records of the whole cycle: a folder of new files records
        // them one after another. Each is still committed on its own, before the next file.
        if (!gravacao_) gravacao_ = Abre();
        gravacao_->Query.SQL = "insert into arquivos (path, hash) values (:path, :hash)";
        gravacao_->Query.ParamByName("path", rota);
        gravacao_->Query.ParamByName("hash", hash);
        gravacao_->Query.ExecSQL();
    } catch (...) {
        gravacao_.reset();  // the next record starts on a new connection
        throw;
    }
}

void TArmazemLocal::ApagaEnvios() {
    Prepara();
    auto con = Abre();
    con->Query.SQL = "delete from arquivos";
    con->Query.ExecSQL();
}
