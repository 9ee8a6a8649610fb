// The name lookup counts in the connect's deadline. Linux only: the test points the system's
// resolver at a DNS server of its own that never answers, by a bind mount on
// /etc/resolv.conf in the test process's own mount namespace; a Windows resolver cannot be
// pointed anywhere from a test (the bound itself, ResolveNoPrazo, is the same code there).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Tcp.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"

namespace {

// The resolver would wait 30 s for each of 5 attempts of each query: minutes. The connect
// gives up at its own deadline, with the lookup's own words.
TEST(ResolucaoNome, ALookupThatHangsEndsAtTheConnectDeadline) {
    // The resolver asks port 53 only; every 127.x.y.z is this machine, so each run takes an
    // address of its own and two runs at once never meet.
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(dns, 0);
    std::string endereco;
    for (uint32_t n = static_cast<uint32_t>(::getpid());; ++n) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7F350000u | (n & 0xFFFFu));  // 127.53.y.z
        a.sin_port = htons(53);
        if (::bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            char texto[INET_ADDRSTRLEN];
            endereco = ::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto);
            break;
        }
        ASSERT_EQ(errno, EADDRINUSE) << std::strerror(errno);
    }
    const std::string pasta = TempDirNovo();
    GravarArquivo(pasta + "/resolv.conf", "nameserver " + endereco + "\noptions timeout:30 attempts:5\n");
    {
        TSobreposicao resolv(pasta + "/resolv.conf", "/etc/resolv.conf");
        try {
            TConexaoTcp::Conecta("erp.nome-que-trava.teste", 3050, 1000);
            ADD_FAILURE() << "conectou";
        } catch (const EErroTcp& e) {
            EXPECT_EQ(e.Falha(), TConexaoTcp::TFalha::TempoEsgotado) << e.what();
            EXPECT_NE(std::string(e.what()).find("erp.nome-que-trava.teste:3050: tempo esgotado ao resolver o nome"),
                      std::string::npos)
                << e.what();
        }
    }
    ::close(dns);
    RemoverArvore(pasta);
}

}  // namespace
#endif
