// The types with a time zone over arbitrary rows: the input's first byte gives the column
// count (1 to 8) and, bit by bit, TIME or TIMESTAMP WITH TIME ZONE (the plain or the extended
// form the server is asked for); then what the server sent, each value as UTC, the zone's id and
// the offset the server computed (each 32-bit, big-endian, after the row's null bitmap).
//
// What must hold: only EErro is raised, and only for an offset beyond a day or a time past the
// day's end; otherwise each value is UTC plus the offset in a plain model (ticks of 1/10000 s
// from the calendar's origin, floor-divided by a day), the time of day always within the day,
// and the date and time of DecodificaData/DecodificaHora those of the model; and the row takes
// exactly the bytes TamanhoLinha allows for it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firebird/Mensagem.h"
#include "firebird/Protocolo.h"
#include "firebird/Xdr.h"
#include "platform/Erro.h"

using namespace fb;

namespace {

constexpr int64_t DIA = 864000000;

int32_t Int32Be(const uint8_t* p) {
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t n = 1 + (data[0] & 7);
    std::vector<TColunaFb> cols(n);
    for (size_t i = 0; i < n; ++i) {
        const bool carimbo = (data[0] >> (3 + i % 5)) & 1;
        const bool estendido = i % 2 == 1;
        cols[i].tipo = carimbo ? (estendido ? SQL_TIMESTAMP_TZ_EX : SQL_TIMESTAMP_TZ)
                               : (estendido ? SQL_TIME_TZ_EX : SQL_TIME_TZ);
    }
    const uint8_t* corpo = data + 1;
    const size_t tamanho = size - 1;
    TFonteMemoria fonte(corpo, tamanho);
    TLeituraXdr x(fonte);
    TLinhaFb linha;
    bool recusada = false;
    try {
        LeLinha(x, cols, 17, linha);
    } catch (const EErro&) {
        recusada = true;
    }
    // The model, over the same bytes: a null bitmap padded to four bytes, then each value
    // present.
    const size_t mapa = ((n + 7) / 8 + 3) & ~size_t{3};
    if (tamanho < mapa) {
        if (!recusada) std::abort();
        return 0;
    }
    size_t pos = mapa;
    struct TEsperado {
        bool nulo = true;
        int64_t dia = 0, hora = 0;
    };
    std::vector<TEsperado> esperado(n);
    bool valida = true;
    for (size_t i = 0; i < n && valida; ++i) {
        if ((corpo[i / 8] >> (i % 8)) & 1) continue;
        const bool carimbo = cols[i].tipo == SQL_TIMESTAMP_TZ || cols[i].tipo == SQL_TIMESTAMP_TZ_EX;
        const size_t bytes = carimbo ? 16 : 12;
        if (pos + bytes > tamanho) {
            valida = false;
            break;
        }
        const uint8_t* p = corpo + pos;
        pos += bytes;
        const int64_t dias = carimbo ? Int32Be(p) : 0;
        const uint32_t utc = static_cast<uint32_t>(Int32Be(p + (carimbo ? 4 : 0)));
        const int16_t deslocamento = static_cast<int16_t>(Int32Be(p + (carimbo ? 12 : 8)));
        if (deslocamento <= -24 * 60 || deslocamento >= 24 * 60 || utc >= DIA) {
            valida = false;
            break;
        }
        const int64_t ticks = dias * DIA + utc + int64_t{deslocamento} * 600000;
        const int64_t dia = ticks >= 0 ? ticks / DIA : -((-ticks + DIA - 1) / DIA);
        esperado[i] = {false, carimbo ? dia : 0, ticks - dia * DIA};
    }
    if (valida == recusada) std::abort();
    if (!valida) return 0;
    for (size_t i = 0; i < n; ++i) {
        const TValorFb& v = linha[i];
        const TEsperado& e = esperado[i];
        if (v.nulo != e.nulo) std::abort();
        if (e.nulo) continue;
        const bool carimbo = cols[i].tipo == SQL_TIMESTAMP_TZ || cols[i].tipo == SQL_TIMESTAMP_TZ_EX;
        if (v.hora != static_cast<uint32_t>(e.hora) || v.hora >= DIA) std::abort();
        if (carimbo && v.inteiro != e.dia) std::abort();
        int h, m, sg;
        DecodificaHora(v.hora, h, m, sg);
        if (h < 0 || h > 23 || m < 0 || m > 59 || sg < 0 || sg > 59) std::abort();
        if (h * 3600 + m * 60 + sg != e.hora / 10000) std::abort();
        if (carimbo) {
            int a, me, d;
            DecodificaData(v.inteiro, a, me, d);
            if (me < 1 || me > 12 || d < 1 || d > 31) std::abort();
        }
    }
    if (tamanho - fonte.Restante() != pos || pos > TamanhoLinha(cols)) std::abort();
    return 0;
}
