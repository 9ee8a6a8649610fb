#pragma once
#include <filesystem>
#include <string>

#include "platform/Arquivos.h"  // CaminhoFs, TextoDoCaminho
#include "platform/Sistema.h"  // IdDoProcesso

// What the tests need of the operating system beyond the standard library, with a Linux
// side (support/linux) and a Windows side (support/windows).

// The platform layer's reason for a file that is not there.
extern const char* const MOTIVO_SEM_ARQUIVO;


// An environment variable of the test process.
void DefineVariavel(const std::string& nome, const std::string& valor);
void RemoveVariavel(const std::string& nome);


// What starts the agent with the user's session, as text: the autostart entry on Linux,
// the Run key's "Vendrill" value on Windows; empty when there is none.
std::string RegistroDeInicioSessao();
// How many files, sockets and other handles the process has open: the descriptors on
// Linux, the handles on Windows.
int RecursosAbertos();

// A link at `link` to the folder `alvo` (absolute, or relative to the link's folder): a
// symbolic link on Linux; on Windows a junction, or under Wine, which keeps no reparse
// points of its own, a Linux link of the folder Wine shows the drive in, which Wine lists
// as a reparse point. Raises std::runtime_error when it cannot be made.
void CriaLinkPasta(const std::string& alvo, const std::string& link);
// A link to a file, which need not exist. False when the system gives no way to make one
// without privileges (Windows outside Wine).
bool CriaLinkArquivo(const std::string& alvo, const std::string& link);

// Drops the loopback connection between this process's `portaLocal` and the peer's
// `portaRemota` at once, with a reset: the peer sees it end without a byte of answer.
void FechaConexaoSemResposta(int portaLocal, int portaRemota);

#ifdef _WIN32
// True when the tests run under Wine.
bool SobWine();

// The build number of the Windows the tests run on (7601 for Windows 7 SP1), as the system
// itself tells it, whatever the executable's manifest says.
unsigned CompilacaoWindows();

// Under Wine: the Linux path of a Windows path, for a Linux program the test starts.
std::string CaminhoNoLinux(const std::string& caminho);

// Under Wine: a Linux symbolic link at `link` to `alvo` (a file or a folder, which need not
// exist), as another program on the machine could leave one. Wine follows it as it follows the
// path it leads to, and shows it as a link only when it leads to a folder; one that leads
// nowhere it does not list. False outside Wine.
bool LinkDoLinux(const std::string& alvo, const std::string& link);

// Writes a file, making its folders, whatever the length of its path (through the verbatim
// "\\?\" form, without the platform layer).
void GravarArquivoLongo(const std::string& caminho, const std::string& conteudo);

// A file held open the way another program holds it: without sharing it (`Exclusivo`:
// nobody else opens it until it is closed), or writing it while letting others read
// (`Escrevendo`, as an ERP writes an XML).
class TArquivoAberto {
public:
    enum class TModo { Exclusivo, Escrevendo };
    TArquivoAberto(const std::string& caminho, TModo modo);
    ~TArquivoAberto();
    TArquivoAberto(const TArquivoAberto&) = delete;
    TArquivoAberto& operator=(const TArquivoAberto&) = delete;
    // Appends bytes through the open handle (Escrevendo).
    void Escreve(const std::string& bytes);
    void Fecha();

private:
    void* h_;
};
#endif
