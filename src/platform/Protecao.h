#pragma once
#include <string>

// Per-user protection of stored credentials, written as a fixed marker + Base64. Linux:
// AES-256-GCM with a random per-user key kept in the user's configuration folder (mode
// 0600); a key file that is a link, not a plain file, another user's, or open to group or
// others is refused, and so is a user the password database gives no home folder. Windows:
// DPAPI for the current user.
extern const char* const MARCADOR_PROTEGIDO;         // the marker of this system's values
extern const char* const MARCADOR_PROTECAO_LINUX;    // "vdrp1:"
extern const char* const MARCADOR_PROTECAO_WINDOWS;  // "vdrp-dpapi1:"

std::string ProtegerTexto(const std::string& texto);      // raises EErro on failure
// A protected value gives its text; any other value is plain text and comes back as it is.
// A protected value that cannot be opened (another user's key, damaged, protected on the
// other system) gives an empty text, so the key gate reports a missing key instead of
// sending a wrong one.
std::string DesprotegerTexto(const std::string& valor);
// The same; when a protected value does not open, `motivo` says why (the key file refused,
// missing or damaged, the value damaged or protected on the other system), otherwise it is
// emptied.
std::string DesprotegerTexto(const std::string& valor, std::string& motivo);
// Whether the value carries the marker of either system.
bool TextoProtegido(const std::string& valor);
// Each system's half: seals bytes for this user (raises EErro) and opens what it sealed
// (false for another user's, a damaged or a foreign package, with the reason in `motivo`).
std::string SelaDoSistema(const std::string& texto);
bool AbreDoSistema(const std::string& pacote, std::string& texto, std::string& motivo);
std::string Base64Codificar(const std::string& bytes);
bool Base64Decodificar(const std::string& texto, std::string& bytes);
