#pragma once
#include <string>

// The XDG autostart entry behind RegistraInicioSessao on Linux.

// Where the entry lives, honouring XDG_CONFIG_HOME; empty when the user has no home folder.
std::string ArquivoInicioSessao();
// The entry's text for an executable path.
std::string EntradaInicioSessao(const std::string& executavel);
// One argument of an Exec line, quoted and escaped as desktop entries require.
std::string ArgumentoExecDesktop(const std::string& argumento);
