#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Whether a file sits on a disk of this computer or on a share reached through the network.
// A user-space file system (FUSE) counts as a share: its locks and shared memory cannot be
// trusted any more than a network's. SQLite's write-ahead log needs both.
enum class TTipoDisco { Local, Remoto };

// The disk that holds `caminho` (a file, or the folder it would be created in). When the
// system cannot tell, the answer is Remoto: the cautious one.
TTipoDisco TipoDisco(const std::string& caminho);

// What the system itself says, without the test's replacement. Implemented once per system
// (platform/linux, platform/windows): the Linux side asks statfs and decides with
// TipoDiscoDoSistemaArquivos; the Windows side asks GetDriveTypeW of the volume that holds
// the path (GetVolumePathNameW, wide-character path) and decides with TipoDiscoDaUnidade.
TTipoDisco TipoDiscoDoSistema(const std::string& caminho);

// The decisions, on what each system reports; they run anywhere, so both are tested here.
// Linux: the file-system type of statfs (f_type).
TTipoDisco TipoDiscoDoSistemaArquivos(uint64_t tipoSistemaArquivos);
// Windows: the GetDriveTypeW value (DRIVE_UNKNOWN 0 ... DRIVE_RAMDISK 6) of the volume, and
// whether the path names a network share itself (\\servidor\pasta, \\?\UNC\...).
TTipoDisco TipoDiscoDaUnidade(unsigned tipoUnidade, bool caminhoDeRede);

// Tests: TipoDisco answers with `f` instead of the system (empty gives the system back).
void DefinirTipoDisco(std::function<TTipoDisco(const std::string&)> f);
