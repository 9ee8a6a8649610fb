#pragma once
// Shared by the Windows side of the platform layer and the Win32 window: the UTF-8 texts of
// the agent meet the wide-character API here.
#include <windows.h>
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back. Invalid UTF-8 bytes become U+FFFD.
std::wstring Largo(std::string_view utf8);
std::string Estreito(std::wstring_view largo);

// A path as the wide API takes it whatever its length: '/' turned into '\', made absolute
// and normalised ("..", ".", doubled separators), and prefixed with \\?\ (\\?\UNC\ for
// \\server\share) so that paths past 260 characters open too. A path that already has a
// \\?\ or \\.\ prefix is taken as it is. No trailing separator, except on a drive's root.
std::wstring CaminhoLargo(std::string_view caminho);
// `pasta` (a CaminhoLargo) + '\' + `nome`.
std::wstring JuntaLargo(const std::wstring& pasta, std::wstring_view nome);
// The path a user would type: without the \\?\ prefix (\\?\UNC\ back to \\).
std::wstring SemPrefixoLongo(std::wstring caminho);

// The system's reason for an error code, in Portuguese for the errors a file operation
// meets every day (in use, locked, denied, missing, full); the system's own text otherwise.
std::string MotivoSistema(DWORD erro);
// The system's own text for an error code, with the code: "<text> (<code>)".
std::string TextoDoSistema(DWORD erro);

// FILETIME (100 ns since 1601) to nanoseconds since the Unix epoch.
int64_t NanosDeFiletime(int64_t intervalos100ns);

// A handle closed when it goes out of scope.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE h) : h_(h) {}
    ~THandle() { Fecha(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    THandle(THandle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
    THandle& operator=(THandle&& o) noexcept {
        if (this != &o) {
            Fecha();
            h_ = o.h_;
            o.h_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    bool valido() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE solta() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void Fecha() {
        if (valido()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};
