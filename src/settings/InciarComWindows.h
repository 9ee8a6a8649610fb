#pragma once
#include <string>

// Start with the user's session: true writes the XDG autostart entry
// (<config>/autostart/vendrill.desktop, Exec = the quoted executable path) on Linux, the
// Run key's value on Windows (platform/InicioSessao.h); false removes it when it exists.
// Failures are logged, never raised.
void InciarComWindows(bool iniciar);

// Linux only: the autostart entry.
// Where the entry lives, honouring XDG_CONFIG_HOME.
std::string ArquivoInicioSessao();
// The entry's text for an executable path.
std::string EntradaInicioSessao(const std::string& executavel);
// One argument of an Exec line, quoted and escaped as desktop entries require.
std::string ArgumentoExecDesktop(const std::string& argumento);
