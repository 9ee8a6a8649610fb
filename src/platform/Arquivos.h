#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The file system as the agent needs it. Paths are UTF-8 on every system; on Windows each
// call converts them to the wide-character API, so names with accents and blanks and paths
// past 260 characters work.

// The separator the walk puts between a folder and an entry's name.
#ifdef _WIN32
inline constexpr char SEPARADOR_PASTA = '\\';
#else
inline constexpr char SEPARADOR_PASTA = '/';
#endif

// What the file system says of one file or folder. Times are nanoseconds since the Unix
// epoch. `dispositivo` and `inode` tell which file a path led to: device and inode on
// Linux, the volume's serial number and the file index on Windows. `ctime` is the
// status-change time where the system keeps one (0 otherwise). On every system a listing's
// values and an open file's are the same for the same file, so either can judge whether a
// file changed.
struct TInfoArquivo {
    enum class TTipo : uint8_t { Comum, Pasta, Outro };
    TTipo tipo = TTipo::Outro;
    int64_t tamanho = 0;
    int64_t mtime = 0;
    int64_t ctime = 0;
    int64_t dispositivo = 0;
    int64_t inode = 0;
};

// What the path leads to, links followed. False when it cannot be looked at.
bool InfoCaminho(const std::string& caminho, TInfoArquivo& info);
bool EhPasta(const std::string& caminho);
bool ExisteCaminho(const std::string& caminho);
// Makes one folder (the parent must exist), private to the user (Linux: 0700). True when it
// is a folder afterwards; otherwise `erro` holds the system's reason. A folder already there
// keeps its permissions.
bool CriaPasta(const std::string& caminho, std::string& erro);
// Makes an empty file private to the user (Linux: 0600) when nothing is at `caminho`, for a
// file that a library then opens and fills, as SQLite does the store, whose journal and WAL
// take the store's permissions; whatever is there is left as it is. Windows: nothing to do,
// the file takes the folder's private access list. False when it could not be made.
bool CriaArquivoPrivado(const std::string& caminho);
bool ApagaArquivo(const std::string& caminho);
// A UTF-8 path as the standard library's, and back, in the system's own form of names
// (wide characters on Windows, the bytes as they are on Linux).
std::filesystem::path CaminhoFs(const std::string& caminho);
std::string TextoDoCaminho(const std::filesystem::path& caminho);
// True when the current user may write the existing file.
bool PodeGravar(const std::string& caminho, std::string& erro);
// The path with links resolved, or the path as given when it cannot be resolved.
std::string CaminhoReal(const std::string& caminho);

// A regular file opened for reading. Other processes may go on reading, writing, renaming
// and deleting it while it is open, so the ERP is never blocked by the agent; a file that
// another process holds exclusively, a folder, a device or a pipe fails to open.
class TArquivoLeitura {
public:
    // Raises EErro naming the reason.
    explicit TArquivoLeitura(const std::string& caminho);
    ~TArquivoLeitura();
    TArquivoLeitura(const TArquivoLeitura&) = delete;
    TArquivoLeitura& operator=(const TArquivoLeitura&) = delete;

    // Bytes read, 0 at the end of the file. Raises EErro on a read error.
    size_t Le(char* buf, size_t tam);
    // Moves to `pos` bytes from the start; false on failure.
    bool Posiciona(int64_t pos);
    // What the file was when it was opened.
    const TInfoArquivo& Info() const { return info_; }

private:
    intptr_t h_ = -1;
    TInfoArquivo info_;
};

// The whole file. False when it cannot be opened or read.
bool LerArquivoInteiro(const std::string& caminho, std::string& bytes);

// Appends `bytes` to the file in one write, creating it when missing (private to the user,
// Linux: 0600), shared so that the file can be read and deleted while the agent writes it.
// False on failure.
bool AnexaArquivo(const std::string& caminho, std::string_view bytes);

// The entries of one folder, in the order the file system gives them. Names starting with
// "." come too; "." and ".." do not.
class TListagemPasta {
public:
    enum class TTipoEntrada : uint8_t {
        Pasta,
        Arquivo,
        Desconhecido,  // a link or a reparse point, or a type the listing does not give
        Outro,         // a device, a pipe, a socket
    };
    struct TEntrada {
        std::string nome;  // UTF-8
        TTipoEntrada tipo = TTipoEntrada::Desconhecido;
        // Set when the listing itself gave size, times and identity (Windows: the folder's
        // records read in large batches): then `info` is the entry's, and InfoEntrada need
        // not ask again.
        bool temInfo = false;
        TInfoArquivo info;
    };

    TListagemPasta();
    ~TListagemPasta();
    TListagemPasta(const TListagemPasta&) = delete;
    TListagemPasta& operator=(const TListagemPasta&) = delete;

    // False when the folder cannot be opened (missing, not a folder, no permission).
    bool Abre(const std::string& caminho);
    // Which real folder was opened: a folder met again through a link has the same id.
    std::pair<int64_t, int64_t> Id() const { return id_; }
    bool Proxima(TEntrada& e);
    // What the entry leads to, links followed. False when it cannot be looked at.
    bool InfoEntrada(const TEntrada& e, TInfoArquivo& info);

private:
    struct TEstado;
    TEstado* s_ = nullptr;
    std::pair<int64_t, int64_t> id_{0, 0};
};

// Regular files of a folder (not below it) with their modification times, for the log's
// clean-up. Empty when the folder cannot be read.
struct TArquivoPasta {
    std::string nome;
    int64_t mtime = 0;
};
std::vector<TArquivoPasta> ArquivosDaPasta(const std::string& pasta);

// The file system's own "now" for the folder: a small hidden file is made there, its
// modification time read and the file removed. False when the folder does not take it
// (read-only): the caller then has only the process clock.
//
// Nothing of it may stay in the user's folder, nor may it touch anything else: where the
// file system allows, the file never has a name (Linux's O_TMPFILE) or is deleted when closed
// (Windows), so a killed agent leaves nothing; its name otherwise is unpredictable, made
// exclusively and never through a link; and the stamps that agents killed before their
// removal left behind are removed.
bool RelogioDaPasta(const std::string& pasta, int64_t& agoraNs);
// The start of every stamp's name; what follows is the process id, "-", random letters.
inline constexpr const char* PREFIXO_CARIMBO_RELOGIO = ".vendrill-relogio-";
