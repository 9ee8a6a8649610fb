#include "platform/Disco.h"
#include <mutex>

namespace {

std::mutex travaDisco;
std::function<TTipoDisco(const std::string&)> discoDefinido;

// statfs f_type values of file systems whose files live elsewhere, from the kernel's
// magic numbers. Anything else (ext4, xfs, btrfs, tmpfs, overlay, ...) is a local disk.
constexpr uint64_t SISTEMAS_REMOTOS[] = {
    0x6969,      // NFS
    0x517B,      // SMB (the old smbfs)
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2/SMB3
    0x65735546,  // FUSE (sshfs, rclone, ...)
    0x564C,      // NCP (NetWare)
    0x73757245,  // Coda
    0x5346414F,  // AFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9p (shares of a virtual machine's host)
    0x786F4256,  // VirtualBox shared folders
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x20030528,  // OrangeFS
};

// GetDriveTypeW's values.
constexpr unsigned DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_CDROM = 5, DRIVE_RAMDISK = 6;

}  // namespace

TTipoDisco TipoDiscoDoSistemaArquivos(uint64_t tipo) {
    for (uint64_t remoto : SISTEMAS_REMOTOS)
        if (tipo == remoto) return TTipoDisco::Remoto;
    return TTipoDisco::Local;
}

TTipoDisco TipoDiscoDaUnidade(unsigned tipoUnidade, bool caminhoDeRede) {
    if (caminhoDeRede) return TTipoDisco::Remoto;
    switch (tipoUnidade) {
        case DRIVE_REMOVABLE:
        case DRIVE_FIXED:
        case DRIVE_CDROM:
        case DRIVE_RAMDISK:
            return TTipoDisco::Local;
        default:  // DRIVE_REMOTE, and what Windows could not tell (unknown, no root folder)
            return TTipoDisco::Remoto;
    }
}

TTipoDisco TipoDisco(const std::string& caminho) {
    {
        std::lock_guard<std::mutex> g(travaDisco);
        if (discoDefinido) return discoDefinido(caminho);
    }
    return TipoDiscoDoSistema(caminho);
}

void DefinirTipoDisco(std::function<TTipoDisco(const std::string&)> f) {
    std::lock_guard<std::mutex> g(travaDisco);
    discoDefinido = std::move(f);
}
