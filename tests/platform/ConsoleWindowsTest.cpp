// vendrill.exe is a window program; its headless modes print where they were started from:
// to the file or pipe their output was sent to, or else to the console of the program that
// started them (a prompt).
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdlib>
#include <string>
#include "support/Ambiente.h"
#include "support/SistemaTeste.h"

namespace {

const char* const VARIAVEL_CONSOLE = "VENDRILL_TESTE_CONSOLE";

std::wstring Agente() { return CaminhoFs(VENDRILL_BINARY_DIR "/src/shell/win32/vendrill.exe").wstring(); }

// Runs `programa` with `argumentos` and the given standard handles (null: none at all, as a
// prompt starts a window program), with `flags`; its exit code, or ~0 when it did not end.
DWORD Roda(const std::wstring& programa, const std::wstring& argumentos, HANDLE saida, DWORD flags = 0) {
    std::wstring linha = L"\"" + programa + L"\" " + argumentos;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = saida;
    si.hStdError = saida;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(programa.c_str(), linha.data(), nullptr, nullptr, saida != nullptr, flags, nullptr, nullptr,
                        &si, &pi))
        return ~0u;
    DWORD codigo = ~0u;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &codigo);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return codigo;
}

}  // namespace

TEST(ConsoleWindows, HelpGoesToTheFileTheOutputWasSentTo) {
    TAmbienteTeste amb;
    SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
    HANDLE f = CreateFileW(CaminhoFs(amb.Caminho("saida.txt")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &herdavel,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Roda(Agente(), L"--help", f), 0u);
    CloseHandle(f);
    const std::string texto = LerArquivo(amb.Caminho("saida.txt"));
    // Text mode of the C runtime, as every Windows program writes a text file.
    EXPECT_EQ(texto.rfind("Uso: vendrill.exe [opção]\r\n", 0), 0u) << texto;
    EXPECT_NE(texto.find("  --once "), std::string::npos) << texto;
}

// The prompt is this test executable again, started in a console of its own: there it starts
// the agent without standard handles and reads what reached its console's screen.
// Not under Wine: there a window program started without standard handles gets a hidden
// console of its own instead of none, so it cannot reach its parent's (from Wine's own cmd,
// which hands its console's handles on, the help does reach the prompt's console).
TEST(ConsoleWindows, WithoutItsOwnOutputWritesToTheStartersConsole) {
    if (SobWine()) GTEST_SKIP() << "Wine gives a window program without standard handles a console of its own";
    if (const char* resultado = std::getenv(VARIAVEL_CONSOLE)) {
        HANDLE tela = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        std::wstring linhas;
        if (tela != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(tela, &info)) {
            const DWORD codigo = Roda(Agente(), L"--help", nullptr);
            // The whole screen: the agent's lines follow what gtest wrote.
            std::wstring texto(size_t(info.dwSize.X) * size_t(info.dwSize.Y), L' ');
            DWORD lidos = 0;
            ReadConsoleOutputCharacterW(tela, texto.data(), DWORD(texto.size()), COORD{0, 0}, &lidos);
            linhas = L"codigo " + std::to_wstring(codigo) + L"\n" + texto.substr(0, lidos);
        }
        HANDLE f = CreateFileW(CaminhoFs(resultado).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const std::string utf8 = TextoDoCaminho(std::filesystem::path(linhas));
        DWORD escritos = 0;
        WriteFile(f, utf8.data(), DWORD(utf8.size()), &escritos, nullptr);
        CloseHandle(f);
        return;
    }
    TAmbienteTeste amb;
    const std::string resultado = amb.Caminho("console.txt");
    wchar_t proprio[MAX_PATH * 4];
    ASSERT_GT(GetModuleFileNameW(nullptr, proprio, DWORD(std::size(proprio))), 0u);
    DefineVariavel(VARIAVEL_CONSOLE, resultado);
    const DWORD codigo = Roda(proprio, L"--gtest_filter=ConsoleWindows.WithoutItsOwnOutputWritesToTheStartersConsole",
                              nullptr, CREATE_NEW_CONSOLE);
    RemoveVariavel(VARIAVEL_CONSOLE);
    EXPECT_EQ(codigo, 0u);
    const std::string tela = LerArquivo(resultado);
    EXPECT_EQ(tela.rfind("codigo 0\n", 0), 0u) << tela;
    EXPECT_NE(tela.find("Uso: vendrill.exe [opção]"), std::string::npos) << tela;
}
