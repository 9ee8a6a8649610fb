#pragma once
#include <windows.h>
#include <string>

// A window's or control's text, as the system keeps it (UTF-16) and in the agent's UTF-8.
// The conversions between the two are the platform's (platform/windows/Largo.h).
std::wstring TextoLargoDe(HWND janela);
std::string TextoDe(HWND janela);
