// Local disk or share: the decisions on what each system reports, and the answer here.
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/Disco.h"
#include "support/Ambiente.h"

namespace {

TEST(TipoDisco, NetworkOrUserFileSystemIsNotLocal) {
    struct Caso { const char* nome; uint64_t tipo; TTipoDisco esperado; };
    const Caso casos[] = {
        {"ext4", 0xEF53, TTipoDisco::Local},
        {"xfs", 0x58465342, TTipoDisco::Local},
        {"btrfs", 0x9123683E, TTipoDisco::Local},
        {"tmpfs", 0x01021994, TTipoDisco::Local},
        {"overlay", 0x794C7630, TTipoDisco::Local},
        {"ntfs (kernel)", 0x5346544E, TTipoDisco::Local},
        {"vfat", 0x4D44, TTipoDisco::Local},
        {"nfs", 0x6969, TTipoDisco::Remoto},
        {"smb", 0x517B, TTipoDisco::Remoto},
        {"cifs", 0xFF534D42, TTipoDisco::Remoto},
        {"smb2", 0xFE534D42, TTipoDisco::Remoto},
        {"fuse", 0x65735546, TTipoDisco::Remoto},
        {"ncp", 0x564C, TTipoDisco::Remoto},
        {"coda", 0x73757245, TTipoDisco::Remoto},
        {"afs", 0x5346414F, TTipoDisco::Remoto},
        {"ceph", 0x00C36400, TTipoDisco::Remoto},
        {"9p", 0x01021997, TTipoDisco::Remoto},
        {"vboxsf", 0x786F4256, TTipoDisco::Remoto},
    };
    for (const Caso& c : casos) EXPECT_EQ(TipoDiscoDoSistemaArquivos(c.tipo), c.esperado) << c.nome;
}

TEST(TipoDisco, NetworkDriveOrOneWindowsDoesNotKnowIsNotLocal) {
    struct Caso { unsigned unidade; bool caminhoDeRede; TTipoDisco esperado; };
    const Caso casos[] = {
        {0, false, TTipoDisco::Remoto},  // DRIVE_UNKNOWN
        {1, false, TTipoDisco::Remoto},  // DRIVE_NO_ROOT_DIR
        {2, false, TTipoDisco::Local},   // DRIVE_REMOVABLE
        {3, false, TTipoDisco::Local},   // DRIVE_FIXED
        {4, false, TTipoDisco::Remoto},  // DRIVE_REMOTE (a mapped letter)
        {5, false, TTipoDisco::Local},   // DRIVE_CDROM
        {6, false, TTipoDisco::Local},   // DRIVE_RAMDISK
        {3, true, TTipoDisco::Remoto},   // \\servidor\pasta, whatever the volume says
    };
    for (const Caso& c : casos) EXPECT_EQ(TipoDiscoDaUnidade(c.unidade, c.caminhoDeRede), c.esperado) << c.unidade;
}

TEST(TipoDisco, TemporaryFolderIsLocalEvenBeforeTheFileExists) {
    TAmbienteTeste amb;  // a folder under /tmp, on this machine's own disk
    GravarArquivo(amb.Caminho("existe.db"), "x");
    EXPECT_EQ(TipoDisco(amb.Caminho("existe.db")), TTipoDisco::Local);
    EXPECT_EQ(TipoDisco(amb.Caminho("ainda-nao.db")), TTipoDisco::Local);
    // Nowhere at all: the cautious answer.
    EXPECT_EQ(TipoDisco(amb.Caminho("sem/pasta/nenhuma.db")), TTipoDisco::Remoto);
    DefinirTipoDisco([](const std::string&) { return TTipoDisco::Remoto; });
    EXPECT_EQ(TipoDisco(amb.Caminho("existe.db")), TTipoDisco::Remoto);
    EXPECT_EQ(TipoDiscoDoSistema(amb.Caminho("existe.db")), TTipoDisco::Local);
#ifdef _WIN32
    // A share named by its path, even one that cannot be reached, is never taken as local.
    EXPECT_EQ(TipoDiscoDoSistema("\\\\servidor-que-nao-existe\\xml\\local.db"), TTipoDisco::Remoto);
    EXPECT_EQ(TipoDiscoDoSistema("//servidor-que-nao-existe/xml/local.db"), TTipoDisco::Remoto);
#endif
}

}  // namespace
