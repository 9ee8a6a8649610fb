// A stand-in for the installer's test: a program that must never be started, put where an
// installer could be tempted to start it (beside the installer, as taskkill.exe), or a program
// that only shares the agent's name (vendrill.exe in another folder), which must outlive an
// upgrade. Each start appends its command line to "<its own path>.executado"; with --espera
// it then stays running until it is ended.
#include <windows.h>
#include <cwchar>

int main(void) {
    static wchar_t caminho[32768];
    const DWORD n = GetModuleFileNameW(nullptr, caminho, 32000);
    if (n == 0 || n >= 32000) return 1;
    wcscpy(caminho + n, L".executado");
    HANDLE h = CreateFileW(caminho, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        const wchar_t* linha = GetCommandLineW();
        DWORD escritos = 0;
        WriteFile(h, linha, static_cast<DWORD>(wcslen(linha) * sizeof(wchar_t)), &escritos, nullptr);
        WriteFile(h, L"\n", sizeof(wchar_t), &escritos, nullptr);
        CloseHandle(h);
    }
    if (wcsstr(GetCommandLineW(), L"--espera")) Sleep(INFINITE);
    return 0;
}
