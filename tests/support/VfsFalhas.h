#pragma once
#include <string>

// A fault injector for the store: an SQLite VFS laid over the system's own and made the
// default, so that every connection the code under test opens goes through it. Armed, it
// fails one chosen operation, the Nth of its kind counted from the arming, with the I/O error
// a failing disk gives; every other operation reaches the disk as usual. SQLite never renames
// a file: a journal's removal (or, in WAL mode, the WAL's truncation) is what finishes its
// transactions, so removal and truncation are kinds of their own.
enum class TOperacaoVfs { Escrita, Sincronia, Truncamento, Remocao };

const char* NomeOperacaoVfs(TOperacaoVfs op);

class TVfsFalhas {
public:
    TVfsFalhas();   // registers itself as the default VFS
    ~TVfsFalhas();  // puts the system's one back
    TVfsFalhas(const TVfsFalhas&) = delete;
    TVfsFalhas& operator=(const TVfsFalhas&) = delete;

    // Counts every kind from zero; with n > 0, the nth operation of kind `op` will fail.
    void Arma(TOperacaoVfs op, int n);
    void Desarma() { Arma(TOperacaoVfs::Escrita, 0); }
    // How many operations of a kind were asked for since the last arming.
    int Contagem(TOperacaoVfs op) const;
    // Whether the armed fault has been given.
    bool Falhou() const;
};
