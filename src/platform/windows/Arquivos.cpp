#include "platform/Arquivos.h"
#include <climits>
#include <cstring>
#include <vector>
#include "platform/Aleatorio.h"
#include "platform/Erro.h"
#include "platform/windows/Largo.h"

namespace {

constexpr DWORD COMPARTILHA_TUDO = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int64_t Filetime(const FILETIME& f) {
    return NanosDeFiletime(static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime));
}

// Opens what the path leads to (reparse points followed) to look at it, never to read it:
// attribute access passes even a file another process holds exclusively.
THandle AbreParaOlhar(const std::wstring& caminho) {
    return THandle(CreateFileW(caminho.c_str(), FILE_READ_ATTRIBUTES, COMPARTILHA_TUDO, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Size, times and identity of an open file or folder. The change time comes from the
// basic information, so that it is the same value a folder listing reports.
bool InfoDoHandle(HANDLE h, TInfoArquivo& info) {
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h, &fi)) return false;
    TInfoArquivo r;
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        r.tipo = TInfoArquivo::TTipo::Pasta;
    else
        r.tipo = GetFileType(h) == FILE_TYPE_DISK ? TInfoArquivo::TTipo::Comum : TInfoArquivo::TTipo::Outro;
    r.tamanho = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
    r.mtime = Filetime(fi.ftLastWriteTime);
    FILE_BASIC_INFO basica{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basica, sizeof basica))
        r.ctime = NanosDeFiletime(basica.ChangeTime.QuadPart);
    r.dispositivo = static_cast<int64_t>(fi.dwVolumeSerialNumber);
    r.inode = static_cast<int64_t>((static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow);
    info = r;
    return true;
}

// The tags of reparse points that stand for a socket, a FIFO or a device, not a file.
bool TagDeArquivoEspecial(DWORD tag) {
    constexpr DWORD AF_UNIX = 0x80000023, LX_FIFO = 0x80000024, LX_CHR = 0x80000025, LX_BLK = 0x80000026;
    return tag == AF_UNIX || tag == LX_FIFO || tag == LX_CHR || tag == LX_BLK;
}

bool InfoDoCaminho(const std::wstring& caminho, TInfoArquivo& info) {
    THandle h = AbreParaOlhar(caminho);
    return h.valido() && InfoDoHandle(h.get(), info);
}

}  // namespace

bool InfoCaminho(const std::string& caminho, TInfoArquivo& info) { return InfoDoCaminho(CaminhoLargo(caminho), info); }

bool ExisteCaminho(const std::string& caminho) {
    return GetFileAttributesW(CaminhoLargo(caminho).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CriaPasta(const std::string& caminho, std::string& erro) {
    if (EhPasta(caminho)) return true;
    if (CreateDirectoryW(CaminhoLargo(caminho).c_str(), nullptr)) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS && EhPasta(caminho)) return true;  // made by someone else meanwhile
    erro = MotivoSistema(e);
    return false;
}

// The file takes the access list of its folder, which the per-user install keeps private.
bool CriaArquivoPrivado(const std::string&) { return true; }

bool ApagaArquivo(const std::string& caminho) { return DeleteFileW(CaminhoLargo(caminho).c_str()) != 0; }

bool PodeGravar(const std::string& caminho, std::string& erro) {
    const std::wstring c = CaminhoLargo(caminho);
    const DWORD atributos = GetFileAttributesW(c.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) {
        erro = MotivoSistema(GetLastError());
        return false;
    }
    if (atributos & FILE_ATTRIBUTE_READONLY) {
        erro = "o arquivo é somente leitura";
        return false;
    }
    // The folder's permissions decide too; a file another process has open is still ours
    // to replace, and the replacement reports its own failure.
    THandle h(CreateFileW(c.c_str(), FILE_WRITE_DATA, COMPARTILHA_TUDO, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valido()) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) return true;
    erro = MotivoSistema(e);
    return false;
}

std::string CaminhoReal(const std::string& caminho) {
    THandle h(CreateFileW(CaminhoLargo(caminho).c_str(), 0, COMPARTILHA_TUDO, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valido()) return caminho;
    std::wstring r(MAX_PATH, L'\0');
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        const DWORD n = GetFinalPathNameByHandleW(h.get(), r.data(), static_cast<DWORD>(r.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return caminho;
        if (n < r.size()) {
            r.resize(n);
            return Estreito(SemPrefixoLongo(r));
        }
        r.resize(n + 1);
    }
    return caminho;
}

TArquivoLeitura::TArquivoLeitura(const std::string& caminho) {
    // Others may go on reading, writing, renaming and deleting the file: the ERP is never
    // held up by the agent. A process that opened the file without sharing it keeps us out
    // until it closes it; the file then counts as a failure and is tried again next cycle.
    const std::wstring c = CaminhoLargo(caminho);
    THandle h(CreateFileW(c.c_str(), GENERIC_READ, COMPARTILHA_TUDO, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valido()) {
        const DWORD e = GetLastError();
        TInfoArquivo i;
        if (e == ERROR_ACCESS_DENIED && InfoDoCaminho(c, i) && i.tipo != TInfoArquivo::TTipo::Comum)
            throw EErro("não é um arquivo comum");
        throw EErro("não foi possível abrir o arquivo: " + MotivoSistema(e));
    }
    if (!InfoDoHandle(h.get(), info_)) throw EErro("não foi possível abrir o arquivo: " + MotivoSistema(GetLastError()));
    if (info_.tipo != TInfoArquivo::TTipo::Comum) throw EErro("não é um arquivo comum");
    h_ = reinterpret_cast<intptr_t>(h.solta());
}

TArquivoLeitura::~TArquivoLeitura() {
    if (h_ != -1) CloseHandle(reinterpret_cast<HANDLE>(h_));
}

size_t TArquivoLeitura::Le(char* buf, size_t tam) {
    DWORD lidos = 0;
    const DWORD pedir = static_cast<DWORD>(std::min<size_t>(tam, 1u << 30));
    if (ReadFile(reinterpret_cast<HANDLE>(h_), buf, pedir, &lidos, nullptr)) return lidos;
    const DWORD e = GetLastError();
    if (e == ERROR_HANDLE_EOF) return 0;
    throw EErro("erro de leitura do arquivo: " + MotivoSistema(e));
}

bool TArquivoLeitura::Posiciona(int64_t pos) {
    LARGE_INTEGER alvo, novo;
    alvo.QuadPart = pos;
    return SetFilePointerEx(reinterpret_cast<HANDLE>(h_), alvo, &novo, FILE_BEGIN) && novo.QuadPart == pos;
}

bool AnexaArquivo(const std::string& caminho, std::string_view bytes) {
    // Append access alone: every write lands at the end, whoever else writes the file.
    // Full sharing: the log can be read, moved and deleted while the agent writes it.
    THandle h(CreateFileW(CaminhoLargo(caminho).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, COMPARTILHA_TUDO, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valido()) return false;
    size_t feito = 0;
    while (feito < bytes.size()) {
        DWORD escritos = 0;
        const DWORD pedir = static_cast<DWORD>(std::min<size_t>(bytes.size() - feito, 1u << 30));
        if (!WriteFile(h.get(), bytes.data() + feito, pedir, &escritos, nullptr) || escritos == 0) break;
        feito += escritos;
    }
    return feito == bytes.size();
}

// The listing asks the open folder for its entries with their ids, sizes and times in
// large batches (the same record a FindFirstFileEx large fetch reads), so that an
// unchanged file is judged without opening it: the values are those a read of the file
// reports, change time and file index included.
struct TListagemPasta::TEstado {
    THandle pasta;
    std::wstring caminho;            // the folder as opened (CaminhoLargo)
    int64_t volume = 0;              // its volume's serial number
    std::vector<uint64_t> buf = std::vector<uint64_t>(64 * 1024 / sizeof(uint64_t));
    size_t pos = 0;                  // offset of the next record in buf
    bool temLote = false;            // buf holds records not yet handed out
    bool primeiro = true;
    bool fim = false;

    const FILE_ID_BOTH_DIR_INFO* Registro() const {
        return reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const char*>(buf.data()) + pos);
    }
    bool ProximoLote() {
        if (fim) return false;
        const auto classe = primeiro ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
        primeiro = false;
        if (!GetFileInformationByHandleEx(pasta.get(), classe, buf.data(), static_cast<DWORD>(buf.size() * sizeof(uint64_t)))) {
            fim = true;  // ERROR_NO_MORE_FILES, or the folder went away
            return false;
        }
        pos = 0;
        temLote = true;
        return true;
    }
};

TListagemPasta::TListagemPasta() = default;

TListagemPasta::~TListagemPasta() { delete s_; }

bool TListagemPasta::Abre(const std::string& caminho) {
    const std::wstring c = CaminhoLargo(caminho);
    // Backup semantics open a folder; a junction or a symbolic link is followed to the real
    // folder, whose volume and index are its id.
    THandle h(CreateFileW(c.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, COMPARTILHA_TUDO,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valido()) return false;
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!GetFileInformationByHandle(h.get(), &fi) || !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    delete s_;
    s_ = new TEstado;
    s_->pasta = std::move(h);
    s_->caminho = c;
    s_->volume = static_cast<int64_t>(fi.dwVolumeSerialNumber);
    id_ = {s_->volume, static_cast<int64_t>((static_cast<uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow)};
    return true;
}

bool TListagemPasta::Proxima(TEntrada& e) {
    if (!s_) return false;
    for (;;) {
        if (!s_->temLote && !s_->ProximoLote()) return false;
        const FILE_ID_BOTH_DIR_INFO* r = s_->Registro();
        if (r->NextEntryOffset == 0)
            s_->temLote = false;
        else
            s_->pos += r->NextEntryOffset;
        const std::wstring_view nome(r->FileName, r->FileNameLength / sizeof(wchar_t));
        if (nome.empty() || nome == L"." || nome == L"..") continue;
        e.nome = Estreito(nome);
        e.temInfo = false;
        e.info = {};
        const DWORD a = r->FileAttributes;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            // For a reparse point the listing gives its tag in place of the EA size. A
            // socket, or a FIFO or a device that the Linux subsystem made, is no file to
            // open, and is known as such without opening it. A junction, a symbolic link,
            // a mount point (and a file a cloud or dedup filter keeps): InfoEntrada
            // follows it.
            e.tipo = TagDeArquivoEspecial(r->EaSize) ? TTipoEntrada::Outro : TTipoEntrada::Desconhecido;
            return true;
        }
        if (a & FILE_ATTRIBUTE_DEVICE) {
            e.tipo = TTipoEntrada::Outro;
            return true;
        }
        e.tipo = (a & FILE_ATTRIBUTE_DIRECTORY) ? TTipoEntrada::Pasta : TTipoEntrada::Arquivo;
        e.temInfo = true;
        e.info.tipo = (a & FILE_ATTRIBUTE_DIRECTORY) ? TInfoArquivo::TTipo::Pasta : TInfoArquivo::TTipo::Comum;
        e.info.tamanho = r->EndOfFile.QuadPart;
        e.info.mtime = NanosDeFiletime(r->LastWriteTime.QuadPart);
        e.info.ctime = NanosDeFiletime(r->ChangeTime.QuadPart);
        e.info.dispositivo = s_->volume;
        e.info.inode = r->FileId.QuadPart;
        return true;
    }
}

bool TListagemPasta::InfoEntrada(const TEntrada& e, TInfoArquivo& info) {
    if (!s_) return false;
    if (e.temInfo) {
        info = e.info;
        return true;
    }
    return InfoDoCaminho(JuntaLargo(s_->caminho, Largo(e.nome)), info);
}

std::vector<TArquivoPasta> ArquivosDaPasta(const std::string& pasta) {
    std::vector<TArquivoPasta> r;
    WIN32_FIND_DATAW d{};
    // Every entry, whatever its attributes (hidden, system, read-only).
    HANDLE h = FindFirstFileExW(JuntaLargo(CaminhoLargo(pasta), L"*").c_str(), FindExInfoBasic, &d,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return r;
    do {
        if (d.cFileName[0] == L'.' || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        r.push_back({Estreito(d.cFileName), Filetime(d.ftLastWriteTime)});
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return r;
}

bool RelogioDaPasta(const std::string& pasta, int64_t& agoraNs) {
    // An unpredictable name, made only if nothing has it (CREATE_NEW), and, should something
    // have been planted there anyway, the reparse point itself opened, never its target.
    unsigned char r[8];
    BytesAleatorios(r, sizeof r);
    std::wstring nome = Largo(PREFIXO_CARIMBO_RELOGIO) + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (unsigned char c : r) nome.push_back(L"abcdefghijklmnopqrstuvwxyz012345"[c & 31]);
    // Gone when closed, whatever happens to the process meanwhile.
    THandle h(CreateFileW(JuntaLargo(CaminhoLargo(pasta), nome).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                          CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                              FILE_FLAG_OPEN_REPARSE_POINT,
                          nullptr));
    if (!h.valido()) return false;
    // The byte written makes the file system stamp the file with its own time.
    DWORD escritos = 0;
    BY_HANDLE_FILE_INFORMATION fi{};
    if (!WriteFile(h.get(), "0", 1, &escritos, nullptr) || escritos != 1 || !GetFileInformationByHandle(h.get(), &fi))
        return false;
    agoraNs = Filetime(fi.ftLastWriteTime);
    return true;
}

std::filesystem::path CaminhoFs(const std::string& caminho) { return std::filesystem::path(Largo(caminho)); }

std::string TextoDoCaminho(const std::filesystem::path& caminho) { return Estreito(caminho.wstring()); }
