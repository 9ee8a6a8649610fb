#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>
#include "platform/Relogio.h"
#include "scan/JanelaVarredura.h"

// A private application folder for one test: the executable path points into a fresh
// temporary folder, so the settings file, the LOG folder and the local store live there.
// Singletons, the clock and the portal values are reset; the regional formats are a
// Brazilian user's (TFormatoRegional's defaults).
class TAmbienteTeste {
public:
    TAmbienteTeste();
    ~TAmbienteTeste();
    std::string dir;   // ends without "/"
    std::string ini;   // dir + "/vendrill.ini"
    std::string exe;   // dir + "/vendrill" (".exe" on Windows)
    std::string Caminho(const std::string& relativo) const { return dir + "/" + relativo; }
    // Today's log file, as text ("" when missing).
    std::string LogDoDia() const;
    // Writes a settings key (through the profile engine).
    void Config(const std::string& secao, const std::string& chave, const std::string& valor) const;
    // [BANCO] for a local SQLite store at dir/local.db, and BancoLocal read from it.
    void UsaBancoLocalSQLite() const;
};

std::string LerArquivo(const std::string& caminho);
// A moment of the local calendar, for the replaceable clock.
TMomento MomentoLocal(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0);
// How many times `trecho` occurs in `s`.
int Contar(const std::string& s, const std::string& trecho);
// A small, well-formed fiscal document whose content names it.
std::string DocumentoTeste(const std::string& id);
void GravarArquivo(const std::string& caminho, const std::string& conteudo);
// A file's modification time in nanoseconds since the Unix epoch, read and set.
int64_t MtimeNanos(const std::string& caminho);
void DefineMtimeNanos(const std::string& caminho, int64_t ns);
std::string TempDirNovo(const std::string& prefixo = "vendrill-test-");
void RemoverArvore(const std::string& caminho);

// Takes write access to a folder away from this thread. Linux: root ignores permission
// bits, so then the thread's file-system identity becomes an ordinary user's for the
// duration. Windows: the folder's files are made read-only.
class TSemEscrita {
public:
    explicit TSemEscrita(const std::string& pasta);
    ~TSemEscrita();
    TSemEscrita(const TSemEscrita&) = delete;
    TSemEscrita& operator=(const TSemEscrita&) = delete;

private:
    std::string pasta_;
};

// A window that records what the worker hands it, for tests and tools.
class TJanelaGravadora : public IJanelaVarredura {
public:
    void PassoInicial() override;
    void LinhaLog(const std::string& linha) override;
    void FimVarredura() override;
    std::vector<std::string> Linhas() const;
    int passosIniciais = 0;
    int fins = 0;
private:
    mutable std::mutex m_;
    std::vector<std::string> linhas_;
};
