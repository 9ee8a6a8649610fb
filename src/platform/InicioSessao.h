#pragma once
#include <string>

// Start with the user's session: on Linux an XDG autostart entry
// (<config>/autostart/vendrill.desktop), on Windows the value "Vendrill" in the current
// user's Run key (64-bit view); both start the quoted executable path. Each raises EErro
// naming what failed; where the system offers no place for the entry, they do nothing.
void RegistraInicioSessao(const std::string& executavel);
void RemoveInicioSessao();

#ifndef _WIN32
// Where the entry lives, honouring XDG_CONFIG_HOME; empty when the user has no home folder.
std::string ArquivoInicioSessao();
// The entry's text for an executable path.
std::string EntradaInicioSessao(const std::string& executavel);
// One argument of an Exec line, quoted and escaped as desktop entries require.
std::string ArgumentoExecDesktop(const std::string& argumento);
#endif
