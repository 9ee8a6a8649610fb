#include "platform/Disco.h"
#include <vector>
#include "platform/windows/Largo.h"

TTipoDisco TipoDiscoDoSistema(const std::string& caminho) {
    // Absolute and normalised; a share is \\?\UNC\server\share whatever way it was written.
    const std::wstring completo = CaminhoLargo(caminho);
    if (completo.empty()) return TTipoDisco::Remoto;
    const bool deRede = completo.rfind(L"\\\\?\\UNC\\", 0) == 0;
    // As on Linux, the file or the folder it would be created in must be there: a path
    // leading nowhere gives the cautious answer.
    const size_t barra = completo.rfind(L'\\');
    if (GetFileAttributesW(completo.c_str()) == INVALID_FILE_ATTRIBUTES &&
        (barra == std::wstring::npos || GetFileAttributesW(completo.substr(0, barra).c_str()) == INVALID_FILE_ATTRIBUTES))
        return TTipoDisco::Remoto;
    // The volume that holds the path (its drive's root, or the folder a volume is mounted
    // on); the path itself need not exist yet. The verbatim prefix is left out, which the
    // drive type does not take.
    const std::wstring texto = SemPrefixoLongo(completo);
    std::vector<wchar_t> volume(texto.size() + 2, L'\0');
    std::wstring raiz;
    if (GetVolumePathNameW(texto.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
        raiz = volume.data();
    else if (texto.size() >= 2 && texto[1] == L':')
        raiz = texto.substr(0, 2) + L"\\";  // a path too long for the call: its drive
    if (raiz.empty()) return TipoDiscoDaUnidade(0, deRede);
    if (raiz.back() != L'\\') raiz += L'\\';
    return TipoDiscoDaUnidade(GetDriveTypeW(raiz.c_str()), deRede);
}
