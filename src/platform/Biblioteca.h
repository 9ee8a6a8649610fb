#pragma once
#include <string>

// A shared library loaded at run time: dlopen on Linux, LoadLibraryExW on Windows.
// Unloaded when the object goes, unless fixed.
class TBiblioteca {
public:
    TBiblioteca() = default;
    ~TBiblioteca();
    TBiblioteca(TBiblioteca&& o) noexcept : h_(o.h_), fixa_(o.fixa_) { o.h_ = nullptr; }
    TBiblioteca& operator=(TBiblioteca&& o) noexcept;
    TBiblioteca(const TBiblioteca&) = delete;
    TBiblioteca& operator=(const TBiblioteca&) = delete;

    // `caminho` is a full path, or a bare file name for the system's own library search.
    // When the library cannot be loaded the object is empty and `motivo` says why, in
    // Portuguese: not found, built for another architecture, or the system's own reason.
    static TBiblioteca Carrega(const std::string& caminho, std::string& motivo);

    explicit operator bool() const { return h_ != nullptr; }
    // The address of an exported symbol, or nullptr when the library has none by that name.
    void* Simbolo(const char* nome) const;
    // Keeps the library loaded until the process ends, whatever becomes of this object:
    // for libraries that run threads and exit handlers of their own.
    void Fixa() { fixa_ = true; }

private:
    void Descarrega() noexcept;
    void* h_ = nullptr;
    bool fixa_ = false;
};
