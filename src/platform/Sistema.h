#pragma once
#include <string>

// The running executable's full path. Tests may set another.
std::string CaminhoExecutavel();
void DefinirCaminhoExecutavel(const std::string& caminho);  // empty: the real one
// What the system says the path is (/proc/self/exe, GetModuleFileNameW), whatever a test set.
std::string CaminhoExecutavelDoSistema();
// The folder of the executable, ending in "/".
std::string PastaExecutavel();
// The user's configuration folder, without a final "/". Linux: $XDG_CONFIG_HOME, or .config
// in the home folder the password database gives the user ($HOME is not asked); empty when
// the database gives no home folder. Windows: the roaming application data folder.
std::string PastaConfiguracaoUsuario();

// Who and where this process is, as servers record their clients: the system's user name,
// the computer's name and the process id ("" when the system does not say).
std::string UsuarioDoSistema();
std::string NomeDoComputador();
int IdDoProcesso();
