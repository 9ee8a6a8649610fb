#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TLeituraXdr;
class TEscritaXdr;

// One column (or parameter) as the server describes a statement.
struct TColunaFb {
    int32_t tipo = 0;         // fb::SQL_* without the nullable bit
    int32_t subTipo = 0;      // text: the character set (and collation); BLOB: 1 for text
    int32_t escala = 0;
    int32_t comprimento = 0;  // bytes
    std::string campo, alias;
    const std::string& Nome() const { return alias.empty() ? campo : alias; }
};

// What a prepare tells of a statement.
struct TDescricaoFb {
    int32_t tipoInstrucao = 0;
    std::vector<TColunaFb> saida, entrada;
};

// Reads an info answer about a statement into `d`. When the server's buffer ran out before
// the end, returns the section (fb::isc_info_sql_select or _bind) and sets `proximo` to the
// 1-based index of the first item still missing; returns 0 when everything came. Items and
// lengths that do not fit the buffer or the protocol raise EErro.
int LeDescricao(const std::string& info, TDescricaoFb& d, int& proximo);
// The info items asked for, starting a section at column `inicio` (1 for the start).
std::string ItensDescricao(int secao, int inicio);

// One value of a row, in the wire's terms; texts are the bytes as stored.
struct TValorFb {
    bool nulo = true;
    int64_t inteiro = 0;   // SHORT, LONG, INT64, BOOLEAN; DATE and TIMESTAMP (days); BLOB/QUAD (its id)
    uint32_t hora = 0;     // TIME and TIMESTAMP, in 1/10000 s; with a time zone, its wall time
    double real = 0;       // FLOAT, DOUBLE
    std::string texto;     // CHAR, VARCHAR
    uint64_t alto = 0, baixo = 0;  // INT128 and DECFLOAT(34): the 128 bits; DECFLOAT(16): baixo
};
using TLinhaFb = std::vector<TValorFb>;

// The BLR that describes a message of these columns (each followed by its null flag). The
// types with a time zone are asked for in their extended form, so that the server, which has
// the zones' rules, gives each value's offset. A column whose scale lies outside what
// Firebird declares (-18..18, -38..38 for INT128) is refused.
std::string BlrMensagem(const std::vector<TColunaFb>& cols);
// The size of one row as the server sends it at most, for sizing fetches.
size_t TamanhoLinha(const std::vector<TColunaFb>& cols);

// Reads one row in the form of protocol `versao` (13 and later: a null bitmap first, then
// the values present; before: every value followed by its null flag). A text longer than its
// column is refused.
void LeLinha(TLeituraXdr& x, const std::vector<TColunaFb>& cols, int versao, TLinhaFb& linha);

// Parameters: every one sent as text (VARCHAR, character set NONE), the server converting it
// to what it needs. Fills the BLR and the message.
std::vector<TColunaFb> ColunasParametros(const std::vector<std::string>& valores);
void EscreveParametros(TEscritaXdr& x, const std::vector<std::string>& valores, int versao);

// The segments of a get_segment answer, appended to `destino`; raises on a segment that
// runs past the answer.
void LeSegmentos(const std::string& dados, std::string& destino);

// Calendar parts of a Firebird DATE (days since 1858-11-17) and TIME (1/10000 s).
void DecodificaData(int64_t dias, int& ano, int& mes, int& dia);
void DecodificaHora(uint32_t t, int& hora, int& minuto, int& segundo);
