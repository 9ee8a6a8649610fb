#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include "store/TabelaArquivos.h"

// What the last check of one file found, kept in table `estado_arquivos` of the local
// store so that a later cycle can skip reading a file that has not changed. The table is a
// cache: losing it, or any row of it, costs a re-read and never changes a result.
struct TEstadoArquivo {
    int64_t tamanho = 0;
    int64_t mtime = 0;        // modification time, nanoseconds since the epoch
    int64_t ctime = 0;        // status change time, nanoseconds since the epoch
    int64_t dispositivo = 0;  // device and inode: which file the path led to
    int64_t inode = 0;
    int64_t registrado = 0;   // when the check began (the process clock), nanoseconds
    bool valido = false;      // well-formed XML
    THashSha1 hash{};         // the content's SHA-1; only when valido
};

// How close to a file's own modification time a check must not be for its result to be
// trusted: a write in the same tick of the file system's clock, after the check read the
// file, leaves size and times as they were.
inline constexpr int64_t JANELA_RECENTE_NS = 2'000'000'000;

// True when `atual` (size, times, device, inode as the file is now) is the file that
// `salvo` described, and `salvo` was recorded long enough after the file's modification.
inline bool EstadoConfiavel(const TEstadoArquivo& salvo, const TEstadoArquivo& atual) {
    return salvo.tamanho == atual.tamanho && salvo.mtime == atual.mtime && salvo.ctime == atual.ctime &&
           salvo.dispositivo == atual.dispositivo && salvo.inode == atual.inode &&
           salvo.registrado - salvo.mtime >= JANELA_RECENTE_NS;
}

struct TEntradaEstado {
    TEstadoArquivo estado;
    bool visto = false;  // met by the walk that loaded it
};
using TMapaEstado = std::unordered_map<std::string, TEntradaEstado>;
// The table is read and written by TArmazemLocal (store/ArmazemLocal.h).
