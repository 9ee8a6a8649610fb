// The Firebird client loaded at run time: an ERP connection on a machine where no place
// holds a usable client fails with one message naming every place and what was wrong there.
// No server is involved: the client is loaded before any server is reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ClienteFirebird.h"
#include "platform/Erro.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "support/Ambiente.h"

namespace {

#ifdef _WIN32
const std::string NOME_CLIENTE = "fbclient.dll";
const std::string SEM_CLIENTE_NA_BUSCA = "vendrill-sem-cliente.dll";
const std::string BIBLIOTECA_SEM_O_SIMBOLO = "kernel32.dll";
// The headers of a 32-bit (i386) DLL: a 64-bit process cannot load it.
std::string BibliotecaDeOutraArquitetura() {
    std::string b(0x40, '\0');
    b[0] = 'M'; b[1] = 'Z';
    b[0x3C] = 0x40;  // where the PE header starts
    b += std::string("PE\0\0", 4);
    b += std::string("\x4C\x01\x00\x00", 4);              // i386, no sections
    b += std::string(12, '\0');
    b += std::string("\xE0\x00\x02\x21", 4);              // optional header size; DLL, 32-bit, executable
    b += std::string("\x0B\x01", 2);                      // PE32
    b += std::string(0xE0 - 2, '\0');
    return b;
}
#else
const std::string NOME_CLIENTE = "libfbclient.so.2";
const std::string SEM_CLIENTE_NA_BUSCA = "libvendrill-sem-cliente.so.9";
const std::string BIBLIOTECA_SEM_O_SIMBOLO = "libc.so.6";
// The identification of a 32-bit ELF object.
std::string BibliotecaDeOutraArquitetura() {
    std::string b("\x7F" "ELF\x01\x01\x01", 7);
    b += std::string(1024 - 7, '\0');  // the loader reads at least a 64-bit header's worth
    b[16] = 3;                          // shared object
    return b;
}
#endif

// Puts a list of places in the system's stead for the duration of one test.
class TLocaisTeste {
public:
    explicit TLocaisTeste(std::vector<TLocalBiblioteca> locais) { DefinirLocaisClienteFirebird(std::move(locais)); }
    ~TLocaisTeste() { DefinirLocaisClienteFirebird({}); }
    TLocaisTeste(const TLocaisTeste&) = delete;
    TLocaisTeste& operator=(const TLocaisTeste&) = delete;
};

const std::string SENHA = "senha-do-erp-XYZ";

// The message of the error an ERP connection raises; empty when it opened.
std::string ErroAoConectar() {
    BancoERP = {"127.0.0.1", "1", "/nao/existe.fdb", "SYSDBA", SENHA};
    try {
        TConnection c = TConnection::Erp();
    } catch (const EErro& e) {
        return e.what();
    }
    return "";
}

TEST(ClienteFirebird, SemClienteUtilDizCadaLugarEOQueHaviaDeErrado) {
    TAmbienteTeste amb;
    GravarArquivo(amb.Caminho("lixo-" + NOME_CLIENTE), "isto nao e uma biblioteca\n");
    GravarArquivo(amb.Caminho("32bits-" + NOME_CLIENTE), BibliotecaDeOutraArquitetura());
    struct TCaso {
        TLocalBiblioteca local;
        std::vector<std::string> motivos;  // the reason given: one of these
    };
    const std::vector<TCaso> casos{
        {{amb.Caminho(NOME_CLIENTE), "pasta do executável", ""}, {"não encontrado"}},
        {{amb.Caminho("lixo-" + NOME_CLIENTE), "pasta de teste", ""},
         {"não pôde ser carregado: ", "não é uma DLL de 64 bits (ERROR_BAD_EXE_FORMAT)"}},
        {{amb.Caminho("32bits-" + NOME_CLIENTE), "pasta de teste", ""},
         {"não é uma biblioteca de 64 bits (wrong ELF class: ELFCLASS32)",
          "não é uma DLL de 64 bits (ERROR_BAD_EXE_FORMAT)"}},
        {{"HKLM\\SOFTWARE\\Firebird Project\\Firebird Server\\Instances", "registro",
          "nenhuma instalação do Firebird registrada"},
         {"nenhuma instalação do Firebird registrada"}},
        {{BIBLIOTECA_SEM_O_SIMBOLO, "busca do sistema", ""},
         {"sem fb_get_master_interface (cliente anterior ao Firebird 3)"}},
        {{SEM_CLIENTE_NA_BUSCA, "busca do sistema", ""}, {"não encontrado"}},
    };
    std::vector<TLocalBiblioteca> locais;
    for (const auto& c : casos) locais.push_back(c.local);
    TLocaisTeste teste(locais);

    const std::string erro = ErroAoConectar();
    const std::string inicio = "Biblioteca cliente do Firebird não encontrada. Procurada em: ";
    ASSERT_EQ(erro.rfind(inicio, 0), 0u) << erro;
    EXPECT_EQ(erro.back(), '.') << erro;
    EXPECT_EQ(erro.find(SENHA), std::string::npos) << erro;
    // Every place, in the order looked at, with its own reason.
    size_t pos = inicio.size();
    for (const auto& c : casos) {
        const std::string lugar = c.local.caminho + " (" + c.local.origem + "): ";
        ASSERT_EQ(erro.compare(pos, lugar.size(), lugar), 0) << "esperava " << lugar << " em: " << erro.substr(pos);
        pos += lugar.size();
        const size_t fim = erro.find("; ", pos) == std::string::npos ? erro.size() - 1 : erro.find("; ", pos);
        const std::string motivo = erro.substr(pos, fim - pos);
        bool conhecido = false;
        for (const auto& m : c.motivos) conhecido = conhecido || motivo.rfind(m, 0) == 0;
        EXPECT_TRUE(conhecido) << c.local.caminho << ": " << motivo;
        pos = fim + 2;
    }
    EXPECT_GE(pos, erro.size()) << "lugares a mais: " << erro;

    // The same again at the next connection: a failure is not remembered, so a client
    // installed meanwhile would be found.
    EXPECT_EQ(ErroAoConectar(), erro);
}

}  // namespace
