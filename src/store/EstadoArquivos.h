#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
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

// True when `atual` (size, times, device, inode as the file is now) is the very file that
// `salvo` described.
inline bool MesmoArquivo(const TEstadoArquivo& salvo, const TEstadoArquivo& atual) {
    return salvo.tamanho == atual.tamanho && salvo.mtime == atual.mtime && salvo.ctime == atual.ctime &&
           salvo.dispositivo == atual.dispositivo && salvo.inode == atual.inode;
}
// True when `salvo` was recorded long enough after the file's modification.
inline bool RegistradoDepoisDaJanela(const TEstadoArquivo& salvo) {
    return salvo.registrado - salvo.mtime >= JANELA_RECENTE_NS;
}
// True when `atual` is the file that `salvo` described, and `salvo` was recorded long enough
// after the file's modification.
inline bool EstadoConfiavel(const TEstadoArquivo& salvo, const TEstadoArquivo& atual) {
    return MesmoArquivo(salvo, atual) && RegistradoDepoisDaJanela(salvo);
}

// A 64-bit digest of a file's name, in place of the name in a folder's remembered states.
// Two names with one digest can only cost a read: a state is trusted only for the very file
// it described (device, inode, size and times), and another name for that file holds the
// same bytes.
uint64_t ChaveNome(std::string_view nome);

// What the store remembers of the files right in one folder (not below it), for one walk of
// that folder: a table by name digest, about 70 bytes a file (not the content's digest, only
// whether it was sent), so that the walk holds the states of the folders it is in and never
// those of the whole tree. Kept in blocks: a growing folder never copies what it holds.
class TEstadoPasta {
public:
    struct TEntrada {
        uint64_t chave = 0;  // ChaveNome of the file's name
        int64_t tamanho = 0, mtime = 0, ctime = 0, dispositivo = 0, inode = 0;
        bool depoisDaJanela = false;  // RegistradoDepoisDaJanela of the row
        bool valido = false;
        bool enviado = false;  // valid, and its content recorded as sent to the walk's route
        bool visto = false;    // met by this walk
        // The `arquivos` row that the state should name from now on (0: it names its own).
        int64_t envioNovo = 0;

        // Trusted for the file as it is now (EstadoConfiavel of the row and `atual`).
        bool Confiavel(const TEstadoArquivo& atual) const {
            TEstadoArquivo salvo;
            salvo.tamanho = tamanho;
            salvo.mtime = mtime;
            salvo.ctime = ctime;
            salvo.dispositivo = dispositivo;
            salvo.inode = inode;
            return depoisDaJanela && MesmoArquivo(salvo, atual);
        }
    };

    TEstadoPasta() = default;
    ~TEstadoPasta() { Limpa(); }
    TEstadoPasta(const TEstadoPasta&) = delete;
    TEstadoPasta& operator=(const TEstadoPasta&) = delete;

    void Limpa();
    // Added in the order the store gives; Indexa before the first Procura.
    void Acrescenta(const TEntrada& e);
    void Indexa();
    TEntrada* Procura(std::string_view nome);
    void MarcaVisto(TEntrada& e);
    size_t Tamanho() const { return entradas_.size(); }
    bool TodosVistos() const { return vistos_ == entradas_.size(); }

    // The sub-folders with states below them, by name, in the store's order (bytes).
    std::vector<std::string> subpastas;
    // Whether the walk went into the named sub-folder; false for a name not in `subpastas`.
    bool MarcaSubpastaPercorrida(std::string_view nome);
    bool SubpastaPercorrida(size_t i) const { return percorridas_[i]; }
    void FimDasSubpastas() { percorridas_.assign(subpastas.size(), false); }

    // The most states held at once by all the objects of the process since the last Zera:
    // what a walk costs, told by the number of files and not by the bytes of the allocator.
    static size_t MaximoEmMemoria();
    static void ZeraMaximoEmMemoria();

private:
    std::deque<TEntrada> entradas_;
    std::vector<uint32_t> slots_;  // open addressing: 0 is empty, otherwise index + 1
    size_t vistos_ = 0;
    std::vector<bool> percorridas_;
};
// The table is read and written by TArmazemLocal (store/ArmazemLocal.h).
