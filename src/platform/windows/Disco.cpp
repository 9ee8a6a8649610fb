#include "platform/Disco.h"
#include <cwchar>
#include <vector>
#include "platform/windows/Largo.h"

namespace {

bool ComecaCom(const std::wstring& s, const wchar_t* prefixo) {
    return s.compare(0, std::wcslen(prefixo), prefixo) == 0;
}

// The root of the volume that holds `largo` (a CaminhoLargo), as the user would type it:
// "C:\", "\\servidor\pasta\", or a folder where a volume is mounted. Empty when Windows
// cannot tell.
std::wstring RaizDoVolume(const std::wstring& largo) {
    std::vector<wchar_t> raiz(largo.size() + 2);
    if (!GetVolumePathNameW(largo.c_str(), raiz.data(), static_cast<DWORD>(raiz.size()))) return {};
    std::wstring r = SemPrefixoLongo(raiz.data());
    if (!r.empty() && r.back() != L'\\') r += L'\\';
    return r;
}

}  // namespace

TTipoDisco TipoDiscoDoSistema(const std::string& caminho) {
    std::wstring largo = CaminhoLargo(caminho);
    // A share named by its path is the network's whatever its server says of the volume.
    const bool deRede = ComecaCom(largo, L"\\\\?\\UNC\\");
    if (GetFileAttributesW(largo.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Not there yet: the folder it will be created in decides; with neither, nothing
        // can be told (GetVolumePathNameW would answer from the text alone).
        const size_t barra = largo.find_last_of(L'\\');
        if (barra == std::wstring::npos) return TipoDiscoDaUnidade(DRIVE_UNKNOWN, deRede);
        largo.resize(barra);
        if (GetFileAttributesW(largo.c_str()) == INVALID_FILE_ATTRIBUTES) return TipoDiscoDaUnidade(DRIVE_UNKNOWN, deRede);
    }
    const std::wstring raiz = RaizDoVolume(largo);
    // Without a root GetDriveTypeW would answer for the current folder's drive, not this one.
    if (raiz.empty()) return TipoDiscoDaUnidade(DRIVE_UNKNOWN, deRede);
    return TipoDiscoDaUnidade(GetDriveTypeW(raiz.c_str()), deRede || ComecaCom(raiz, L"\\\\"));
}
