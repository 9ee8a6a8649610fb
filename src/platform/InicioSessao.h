#pragma once
#include <string>

// Windows' start with the user's session: the text value "Vendrill" in the current user's
// Run key (HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run, 64-bit view of the
// registry), holding the executable's path between double quotes. On Linux the settings'
// InciarComWindows writes an XDG autostart entry instead.
extern const char* const CHAVE_INICIO_SESSAO;   // the Run key, under HKEY_CURRENT_USER
extern const char* const VALOR_INICIO_SESSAO;   // "Vendrill"

// true writes the value, false deletes it when it exists. Returns false, doing nothing,
// when the key cannot be opened (nothing to report); raises EErro when the write or the
// deletion fails.
bool RegistrarInicioSessao(bool iniciar, const std::string& executavel);
// The value's text, or empty when there is none.
std::string LerInicioSessao();
