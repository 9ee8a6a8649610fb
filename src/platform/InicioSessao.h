#pragma once
#include <string>

// Start with the user's session: on Linux an XDG autostart entry
// (<config>/autostart/vendrill.desktop), on Windows the value "Vendrill" in the current
// user's Run key (64-bit view); both start the quoted executable path. Each raises EErro
// naming what failed; where the system offers no place for the entry, they do nothing.
void RegistraInicioSessao(const std::string& executavel);
void RemoveInicioSessao();
